#!/usr/bin/python3
"""Writes system_cases.inc: log |0F1(c; t x)| and log |2F1(a, b; c; t x)| of one variable at
40 digits (mpmath), the references of the holonomic method for m = 1 along whole curves:
0F1 for positive x far out, 2F1 up to just short of its singular point at 1 and far out on the
negative side."""
import mpmath as mp

mp.mp.dps = 40
CASES = [
    # label, p, c, x, scales
    ("0f1_c2p5", [], 2.5, 1.0, [0.5, 2, 10, 100, 1000]),
    ("0f1_c_half", [], 0.5, 3.0, [0.25, 5, 60, 333]),
    ("0f1_c9", [], 9.0, 0.5, [1, 40, 400, 2000]),
    ("2f1_below_one", [1.5, 2.25], 4.5, 1.0, [0.1, 0.5, 0.9, 0.99, 0.999, 0.99999]),
    ("2f1_c_small", [0.75, 1.25], 1.5, 0.5, [0.2, 1.0, 1.8, 1.99]),
    ("2f1_negative", [1.5, 2.25], 4.5, -1.0, [0.1, 1, 10, 100, 1000]),
    ("2f1_negative_b", [3.0, -0.5], 2.0, -2.0, [0.05, 0.5, 5, 50]),
]


def value(p, c, z):
    return mp.hyp0f1(c, z) if not p else mp.hyp2f1(p[0], p[1], c, z)


def main():
    with open(__file__.replace("make_system_cases.py", "system_cases.inc"), "w") as f:
        f.write("// Written by make_system_cases.py: {label, {p}, c, x, {t}, {log |pFq(p; c; t x)|}}.\n")
        for label, p, c, x, ts in CASES:
            logs = [mp.log(abs(value(p, c, mp.mpf(t) * x))) for t in ts]
            f.write('{"%s", {%s}, %r, %r, {%s}, {%s}},\n' % (
                label, ", ".join(repr(float(v)) for v in p), float(c), float(x),
                ", ".join(repr(float(t)) for t in ts), ", ".join(mp.nstr(v, 25) for v in logs)))


if __name__ == "__main__":
    main()
