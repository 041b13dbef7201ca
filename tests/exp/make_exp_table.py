#!/usr/bin/python3
"""Writes the constants of the correctly rounded exponential and the table of its test cases.

Run with Debian's python3-mpmath:  /usr/bin/python3 tests/exp/make_exp_table.py [ROOT]
Two files are (re)written under ROOT (default: this repository; scripts/check-generated writes them
elsewhere and compares them with the committed ones):

  engine/detail/numbers/exp_table.inc   2^(j/128) as double-double pairs, the three-part split of
                                ln2/128, the overflow and underflow thresholds
  tests/exp/exp_cases.inc       arguments and the bits of their correctly rounded e^a

Every value is computed at high precision and rounded to a double with integer arithmetic
(subnormal results rounded once, at their own quantum); a rounding that the working precision
cannot decide is retried at a higher precision. The output is deterministic (fixed seed).
"""

import math
import os
import random
import struct
import sys

import mpmath
from mpmath import mp, mpf

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TABLE_BITS = 7                      # the reduction uses 2^N = 128 table entries
TABLE_SIZE = 1 << TABLE_BITS
HARD_LIMIT = mpf(2) ** -99          # relative distance to a midpoint below which the fast path
                                    # (error bound 2^-98) cannot decide


def bits_of(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def double_of(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def next_up(x, steps=1):
    b = bits_of(x)
    for _ in range(abs(steps)):
        if steps > 0:
            b = b + 1 if x >= 0 else b - 1
        else:
            b = b - 1 if x > 0 else b + 1
        x = double_of(b)
    return x


def round_positive(v):
    """Rounds the exact positive mpf v to nearest-even double; returns (bits, distance), distance
    being |v - nearest midpoint| / v, or raises ValueError when v is (within its own precision)
    too close to a midpoint to decide."""
    man, exp = int(v.man), int(v.exp)
    e = exp + man.bit_length() - 1          # v in [2^e, 2^(e+1))
    q = max(e - 52, -1074)                  # quantum of the result's binade (or subnormal grid)
    s = q - exp                              # value / 2^q = man / 2^s
    if s <= 0:
        raise ValueError("exactly representable")
    n = man >> s
    rem = man - (n << s)
    half = 1 << (s - 1)
    # v carries a relative error below 2^(1-prec); in units of 2^exp that is below 2^(e+2-prec-exp)
    slack = 1 << max(0, e + 3 - mp.prec - exp)
    if abs(rem - half) <= slack:
        raise ValueError("undecided")
    if rem > half:
        n += 1
    distance = mpf(abs(rem - half)) * mpf(2) ** exp / v
    if n == 1 << 53:
        n >>= 1
        q += 1
    if n < 1 << 52:
        assert q == -1074
        return n, distance
    field = q + 1075
    if field >= 2047:
        return 0x7FF0000000000000, distance
    return (field << 52) | (n - (1 << 52)), distance


def exp_bits(a):
    """Bits of the correctly rounded e^a for a finite nonzero double a, and the relative distance
    of e^a to the nearest rounding midpoint."""
    if abs(a) < 2.0 ** -200:
        # 1 - 2^-54 < e^a < 1 + 2^-53: both neighbouring midpoints are far away
        return bits_of(1.0), mpf(1)
    last = None
    for prec in (320, 640, 1280, 2560, 5120):
        with mp.workprec(prec):
            try:
                got = round_positive(mpmath.exp(mpf(a)))
            except ValueError:
                last = None
                continue
        # accept a rounding only when twice the precision confirms it
        if last is not None and last[0] == got[0]:
            return got
        last = got
    raise RuntimeError("cannot round e^%r" % a)


def expected(a):
    """(result bits, hard) for any double a, following IEEE rules for the special values."""
    if a != a:
        return 0x7FF8000000000000, False
    if a == float("inf"):
        return bits_of(float("inf")), False
    if a == float("-inf"):
        return 0, False
    if a == 0.0:
        return bits_of(1.0), False
    b, dist = exp_bits(a)
    return b, dist < HARD_LIMIT


def split_bits(x, keep):
    """x rounded to `keep` significant bits (x an mpf)."""
    e = int(mpmath.floor(mpmath.log(abs(x), 2)))
    ulp = mpf(2) ** (e - keep + 1)
    return mpmath.nint(x / ulp) * ulp


def thresholds():
    with mp.workprec(400):
        big = mpmath.log((2 - mpf(2) ** -53) * mpf(2) ** 1023)     # DBL_MAX + half an ulp
        tiny = mpmath.log(mpf(2) ** -1075)                           # half the least subnormal
        over = float(big)
        if mpf(over) < big:
            over = next_up(over)
        under = float(tiny)
        if mpf(under) > tiny:
            under = next_up(under, -1)
    return over, under


def hexf(x):
    return float.hex(x)


def write_engine_table(path, over, under):
    lines = []
    with mp.workprec(400):
        c = mpmath.log(2) / TABLE_SIZE
        c1 = split_bits(c, 35)
        c2 = split_bits(c - c1, 35)
        c3 = mpf(float(c - c1 - c2))
        assert abs(c - c1 - c2 - c3) < mpf(2) ** -131
        inv = float(TABLE_SIZE / mpmath.log(2))
        lines.append("// Generated by tests/exp/make_exp_table.py: do not edit.")
        lines.append("//")
        lines.append("// ln2/128 = kLn2By128Hi + kLn2By128Mid + kLn2By128Lo + O(2^-132), the first two with")
        lines.append("// 35 significant bits each so that K * part is exact for |K| < 2^18.")
        lines.append("constexpr double kLn2By128Hi = %s;" % hexf(float(c1)))
        lines.append("constexpr double kLn2By128Mid = %s;" % hexf(float(c2)))
        lines.append("constexpr double kLn2By128Lo = %s;" % hexf(float(c3)))
        lines.append("constexpr double k128ByLn2 = %s;" % hexf(inv))
        lines.append("// Least double whose exponential rounds to +inf, greatest whose exponential rounds to +0.")
        lines.append("constexpr double kOverflowFrom = %s;" % hexf(over))
        lines.append("constexpr double kUnderflowTo = %s;" % hexf(under))
        lines.append("// 1/n!: as double-double for n = 3, 4, 5, as double for n = 6 ... 9.")
        for n in (3, 4, 5):
            v = 1 / mpmath.factorial(n)
            hi = float(v)
            lines.append("constexpr TwoDoubles kInvFactorial%d = {%s, %s};" % (n, hexf(hi), hexf(float(v - mpf(hi)))))
        for n in (6, 7, 8, 9):
            lines.append("constexpr double kInvFactorial%d = %s;" % (n, hexf(float(1 / mpmath.factorial(n)))))
        lines.append("// 2^(j/128) = hi + lo with |error| < 2^-106 * 2^(j/128).")
        lines.append("constexpr TwoDoubles kTwoToJBy128[128] = {")
        for j in range(TABLE_SIZE):
            t = mpf(2) ** (mpf(j) / TABLE_SIZE)
            hi = float(t)
            lo = float(t - mpf(hi))
            lines.append("    {%s, %s}," % (hexf(hi), hexf(lo)))
        lines.append("};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def near_midpoints_around_2_to_minus_32():
    """Arguments a = +-m 2^-83 (m < 2^53, so |a| is about 2^-32) with e^a within about 2^-45 of
    the grid spacing of a midpoint. In units g of the grid around 1 (2^-52 above, 2^-53 below),
    e^a - 1 = a/g + a^2/(2g) + ...; a/g = m 2^-L has the period-1 part (m mod 2^L)/2^L, so for
    each high part u of m the low part w that brings the fraction to 1/2 follows from the smooth
    rest, leaving a residual spread over [0, 2^-L]; a few u in 2^15 come within 2^-45."""
    S = 220
    out = []
    for sign in (1, -1):
        g = 52 if sign > 0 else 53
        L = 83 - g

        def series_units(m, first):
            x = 0
            for n in range(first, 5):
                x += sign ** n * ((m ** n) << (S + g)) // ((1 << (83 * n)) * math.factorial(n))
            return int(x)

        for u in range(1 << 20, (1 << 20) + (1 << 17)):
            m0 = (u << L) + (1 << (L - 1))
            c = series_units(m0, 2) % (1 << S)
            w = (c * (1 << L) + (1 << (S - 1))) >> S
            m = m0 - w if sign > 0 else m0 + w
            for mm in (m - 1, m, m + 1):
                f = series_units(mm, 1) % (1 << S)
                if abs(f - (1 << (S - 1))) < 1 << (S - 45):
                    out.append(sign * mm * 2.0 ** -83)
    return out


def hard_candidates():
    """Arguments whose e^a lies within 2^-99 (relative) of a rounding midpoint. Near 0,
    e^a = 1 + a + a^2/2 + ...: for a an odd multiple of 2^-53 (a > 0, where the grid above 1 is
    2^-52) or of 2^-54 (a < 0, grid below 1 is 2^-53), 1 + a is a midpoint and e^a misses it by
    about a^2/2. Neighbours a few ulps away keep a distance of a few 2^-105."""
    out = [float.fromhex("0x1.9e9cbbfd6080bp-31")]  # known from published exhaustive searches
    out += near_midpoints_around_2_to_minus_32()
    for n in range(12):
        for sign, unit in ((1, 2.0 ** -53), (-1, 2.0 ** -54)):
            a = sign * (2 * n + 1) * unit
            for d in range(-3, 4):
                out.append(next_up(a, d))
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else ROOT
    over, under = thresholds()
    write_engine_table(os.path.join(root, "engine", "detail", "numbers", "exp_table.inc"), over, under)
    rng = random.Random(20240607)
    groups = []

    def add(group, values):
        groups.append((group, list(values)))

    add("special", [0.0, -0.0, float("inf"), float("-inf"), float("nan"),
                    double_of(0xFFF8000000000000), double_of(0x7FF0000000000001)])
    add("random_whole_range", [rng.uniform(under, over) for _ in range(4000)])
    add("random_magnitude", [rng.choice((-1.0, 1.0)) * 2.0 ** rng.uniform(-54, 9.54)
                             for _ in range(2000)])
    add("near_overflow", [next_up(over, d) for d in range(-40, 41)] + [709.0, 709.5, 709.78])
    add("near_underflow", [next_up(under, d) for d in range(-40, 41)] + [-745.0, -745.1, -1000.0])
    sub = [rng.uniform(-708.3964185322641, under) for _ in range(600)]
    with mp.workprec(200):
        # e^a around the normal/subnormal boundary 2^-1022 and around midpoints of the
        # subnormal grid (n + 1/2) 2^-1074, where rounding twice would go wrong.
        for m in (-1022, -1021, -1023):
            a0 = float(mpmath.log(mpf(2) ** m))
            sub += [next_up(a0, d) for d in range(-3, 4)]
        ns = [0, 1, 2, 3, 4, 5, 7, 10, 100, 1000, 12345, 2 ** 20 + 1, 2 ** 40 + 7, 2 ** 51 - 1,
              2 ** 52 - 1, 2 ** 52 - 2]
        ns += [rng.randrange(1, 2 ** 52) for _ in range(40)]
        for n in ns:
            a0 = float(mpmath.log((n + mpf(1) / 2) * mpf(2) ** -1074))
            sub += [next_up(a0, d) for d in range(-2, 3)]
    add("subnormal_result", sub)
    tiny = [2.0 ** -54, -(2.0 ** -54), next_up(2.0 ** -54, -1), -next_up(2.0 ** -54, -1),
            double_of(1), -double_of(1), 2.0 ** -1022, -(2.0 ** -1022), 1e-300, -1e-300]
    tiny += [rng.choice((-1.0, 1.0)) * 2.0 ** rng.uniform(-1074, -54) for _ in range(300)]
    add("tiny", tiny)
    near_k = []
    ks = [1, 2, 3, 64, 127, 128, 129, 255, 256, 1000, 65536, 100000, 131071, 131072]
    ks = [k for k in ks] + [-k for k in ks] + [-137000, -137438]
    ks += [rng.randrange(-137400, 131072) for _ in range(200)]
    with mp.workprec(200):
        c = mpmath.log(2) / TABLE_SIZE
        for k in ks:
            for frac in (0, mpf(1) / 2, -mpf(1) / 2):
                a0 = float((k + frac) * c)
                if under < a0 < over:
                    near_k += [next_up(a0, d) for d in (-1, 0, 1)]
    add("near_reduction_boundaries", near_k)
    add("hard_to_round", hard_candidates())
    add("ordinary", [1.0, -1.0, 2.0, -2.0, 0.5, -0.5, 10.0, -10.0, 100.0, -100.0, 700.0,
                     -700.0, 0.6931471805599453, -0.6931471805599453, 1e-10, -1e-10])

    rows = []
    hard_count = 0
    for group, values in groups:
        seen = set()
        for a in values:
            b = bits_of(a)
            if b in seen:
                continue
            seen.add(b)
            res, hard = expected(a)
            hard_count += hard
            comment = hexf(a) if a == a else "nan"
            rows.append("{ExpGroup::%s, 0x%016x, 0x%016x, %s},  // %s" % (
                group, b, res, "true" if hard else "false", comment))
    path = os.path.join(root, "tests", "exp", "exp_cases.inc")
    with open(path, "w") as f:
        f.write("// Generated by tests/exp/make_exp_table.py: do not edit.\n")
        f.write("// {group, argument bits, bits of the correctly rounded e^a, within 2^-99 of a midpoint}\n")
        f.write("\n".join(rows) + "\n")
    print("%d cases, %d within 2^-99 of a rounding midpoint" % (len(rows), hard_count))


if __name__ == "__main__":
    main()
