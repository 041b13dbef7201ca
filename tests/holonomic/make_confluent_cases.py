#!/usr/bin/python3
"""Writes confluent_cases.inc: log 1F1(a; c; t x) of one variable at 40 digits (mpmath), the
references of the holonomic method for m = 1 along whole curves, positive and negative x."""
import mpmath as mp

mp.mp.dps = 40
CASES = [
    # label, a, c, x, scales
    ("a3_c7", 3, 7, 1.0, [0.5, 1, 7.5, 40, 100, 250, 600, 1000]),
    ("a_half_c_1p5", 0.5, 1.5, 2.0, [0.25, 3, 50, 200, 500]),
    ("a12_c2p5", 12.0, 2.5, 0.5, [1, 10, 100, 400, 2000]),
    ("negative_a2_c5", 2.0, 5.0, -1.0, [0.5, 5, 60, 300, 1000]),
]

def main():
    with open(__file__.replace("make_confluent_cases.py", "confluent_cases.inc"), "w") as f:
        f.write("// Written by make_confluent_cases.py: {label, a, c, x, {t}, {log 1F1(a; c; t x)}}.\n")
        for label, a, c, x, ts in CASES:
            logs = [mp.log(abs(mp.hyp1f1(a, c, mp.mpf(t) * x))) for t in ts]
            f.write('{"%s", %r, %r, %r, {%s}, {%s}},\n' % (
                label, float(a), float(c), float(x), ", ".join(repr(float(t)) for t in ts),
                ", ".join(mp.nstr(v, 25) for v in logs)))

if __name__ == "__main__":
    main()
