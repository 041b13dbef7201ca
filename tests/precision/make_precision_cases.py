#!/usr/bin/python3
"""Writes precision_cases.inc: truncated series of rows c*(1,...,1) without parameters.

Run with Debian's python3-mpmath:  /usr/bin/python3 tests/precision/make_precision_cases.py

For a row y = c*(1,...,1) and no numerator or denominator parameters, every zonal polynomial
factor C_kappa(y)/C_kappa(1^n) is c^|kappa| and the sum over the partitions of degree k of
C_kappa(x) is (sum x)^k, so the series truncated at MAX, times its prefactor, is

    exp(-2 sum x) * sum_{k=0}^{MAX} (c sum x)^k / k!

for every alpha and every n. With c < 0 the terms alternate and cancel: about
0.87 |c sum x| decimal digits are lost in double precision. Each value is computed with 600
significant digits (more than the 350 that cancel in the last case) and written as the nearest double (hexadecimal, exact), with its natural
log for values outside the double range.
"""

import os

from mpmath import mp, mpf

mp.dps = 600

# (label, alpha, x, c, MAX)
CASES = [
    ("one_variable_x10", 2.0, [10.0], -1.0, 100),
    ("two_variables", 2.0, [6.0, 4.0], -1.5, 80),
    ("one_variable_x15", 2.0, [15.0], -2.0, 150),
    ("three_variables", 2.0, [9.0, 6.0, 3.0], -0.5, 60),
    ("three_variables_alpha_half", 0.5, [9.0, 6.0, 3.0], -0.5, 60),
    ("five_variables", 1.0, [1.0, 1.0, 0.8, 0.6, 0.6], -1.5, 40),
    ("one_variable_x25", 1.0, [25.0], -1.5, 160),
    # c sum x = -400: about 350 digits cancel, past what 1024 bits hold.
    ("past_the_ceiling", 2.0, [200.0], -2.0, 2000),
]


def truncated(x, c, max_degree):
    s = mp.fsum(mpf(v) for v in x)
    t = mpf(c) * s
    term, total = mpf(1), mpf(1)
    for k in range(1, max_degree + 1):
        term = term * t / k
        total += term
    return mp.exp(-2 * s) * total


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "precision_cases.inc")
    lines = [
        "// Written by make_precision_cases.py; do not edit.",
        "// label, alpha, n, x, c, MAX, nearest double of the value, natural log of |value|",
    ]
    for label, alpha, x, c, max_degree in CASES:
        v = truncated(x, c, max_degree)
        xs = ", ".join(repr(float(e)) for e in x)
        lines.append(
            '{"%s", %r, %d, {%s}, %r, %d, %s, %s},'
            % (label, alpha, len(x), xs, c, max_degree, float(v).hex(),
               mp.nstr(mp.log(abs(v)), 20))
        )
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
