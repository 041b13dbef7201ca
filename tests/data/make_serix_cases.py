#!/usr/bin/python3
"""Writes serix_cases.csv: inputs and the values of the C function serix, for every front end
to compare its own results with, bit for bit.

Every double is written as its IEEE 754 bit pattern, 16 hexadecimal digits (most significant
first), which every reader converts exactly, subnormals, signed zeros and NaNs included; the
shortest decimal that reads back to each value is added for people.

One line per row of Y:

    case,max_degree,alpha,p,q,x,y,value_bits,value

p, q, x and y are space-separated lists (p and q may be empty). The rows of one case belong
to one call: serix is called once per case with all its rows, so a reader should evaluate them
together too (a case with three rows or more exercises the block engine, one or two rows the
single-row engine; the two agree bit for bit).

Usage (after building the module, default build/release/host/serix_batch.so):

    /usr/bin/python3 tests/data/make_serix_cases.py          # rewrite the table
    /usr/bin/python3 tests/data/make_serix_cases.py --check  # exit 1 if it does not reproduce
"""
import argparse
import ctypes
import pathlib
import struct
import sys

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
TABLE = HERE / "serix_cases.csv"
HEADER = "case,max_degree,alpha,p,q,x,y,value_bits,value"


def uniform_rows(seed, rows, n, low=-1.0, high=2.0):
    return np.random.default_rng(seed).uniform(low, high, size=(rows, n))


def wishart_case():
    """1F1(nu/2; (nu+m+1)/2; -X) in Kummer's form: x = eigenvalues of X/2, y = (2, ..., 2),
    p = (m+1)/2, q = (nu+m+1)/2, for W_3(8, Sigma) at t = 12."""
    sigma = np.array([[2.0, 0.5, 0.2], [0.5, 1.5, 0.3], [0.2, 0.3, 1.0]])
    m, nu, t = 3, 8, 12.0
    x = np.linalg.eigvalsh(np.linalg.inv(sigma)) * (t / 4)
    return ("wishart kummer form", 60, 2.0, x, np.full((1, m), 2.0), [(m + 1) / 2],
            [(nu + m + 1) / 2])


# (name, max_degree, alpha, x, Y, p, q): each path of the engine, the block widths (32 rows
# up to five variables, 16 from six), and rows whose terms overflow, vanish or underflow.
CASES = [
    ("one variable", 12, 2.0, [0.7], uniform_rows(1, 5, 1), [1.5], [3.0]),
    ("real matrices 3x3", 10, 2.0, [0.3, -0.2, 0.9], uniform_rows(2, 20, 3), [1.5], [3.0]),
    ("complex matrices 4x4", 9, 1.0, [0.1, 0.2, 0.3, 0.4], uniform_rows(3, 7, 4), [1.0, 2.5],
     [3.0, 0.5]),
    ("no parameters", 15, 0.5, [1.0, 2.0], uniform_rows(4, 6, 2), [], []),
    ("degree zero", 0, 2.0, [0.5, 1.5], uniform_rows(5, 3, 2), [2.0], []),
    ("vanishing coefficient", 12, 2.0, [0.2, 0.4, 0.6], np.ones((2, 3)), [-2.0], []),
    ("huge values capped", 40, 2.0, [3.0, 2.0], np.full((2, 2), 500.0), [1e200], []),
    ("huge values under a zero prefactor", 40, 2.0, [300.0, 200.0], np.full((2, 2), 500.0), [1e200],
     []),
    ("prefactor underflows", 8, 2.0, [400.0, 10.0], uniform_rows(7, 3, 2), [1.0], [2.0]),
    ("negative alpha", 6, -0.7, [0.5, 0.25, 0.125], uniform_rows(6, 4, 3), [1.0], [2.0]),
    ("zero alpha", 5, 0.0, [0.5, 0.25], uniform_rows(8, 3, 2), [1.5], [2.5]),
    ("single row of five", 12, 2.0, [0.5, 0.4, 0.3, 0.2, 0.1], uniform_rows(9, 1, 5), [0.5],
     [1.5, 2.0]),
    ("two blocks and a part of three variables", 10, 1.5, [0.6, 0.3, 0.15], uniform_rows(10, 67, 3), [1.25],
     [2.75]),
    ("six variables in a partial block", 8, 2.0, [0.6, 0.5, 0.4, 0.3, 0.2, 0.1],
     uniform_rows(11, 19, 6, 0.0, 1.0), [2.0], [3.0]),
    wishart_case(),
]


class CEngine:
    """serix(nrhs, Y, prhs, num_prhs, ndeltaY) from the loadable module, on numpy arrays."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        dp = ctypes.POINTER(ctypes.c_double)
        self.lib.serix.restype = dp
        self.lib.serix.argtypes = [ctypes.c_int, ctypes.POINTER(dp), ctypes.POINTER(dp),
                                   ctypes.POINTER(ctypes.c_int), ctypes.c_int]
        self.free = ctypes.CDLL(None).free
        self.free.argtypes = [ctypes.c_void_p]

    def __call__(self, max_degree, alpha, x, Y, p, q):
        dp = ctypes.POINTER(ctypes.c_double)
        Y = np.ascontiguousarray(np.atleast_2d(np.asarray(Y, float)))
        slots = [np.array([max_degree], float), np.array([alpha], float),
                 np.asarray(p, float).reshape(-1), np.asarray(q, float).reshape(-1),
                 np.asarray(x, float).reshape(-1), Y[0]]
        slots = [np.ascontiguousarray(s) for s in slots]
        prhs = (dp * 6)(*[s.ctypes.data_as(dp) for s in slots])
        counts = (ctypes.c_int * 6)(*[s.size for s in slots])
        rows = (dp * len(Y))(*[Y[i].ctypes.data_as(dp) for i in range(len(Y))])
        res = self.lib.serix(6, rows, prhs, counts, len(Y))
        if not res:
            raise RuntimeError("serix refused the call")
        try:
            return [res[i] for i in range(len(Y))]
        finally:
            self.free(ctypes.cast(res, ctypes.c_void_p))


def bits(value):
    return struct.pack(">d", float(value)).hex()


def from_bits(text):
    return struct.unpack(">d", bytes.fromhex(text))[0]


def bits_list(values):
    return " ".join(bits(v) for v in np.asarray(values, float).reshape(-1))


def table_text(engine):
    lines = ["# Written by make_serix_cases.py from the C function serix; do not edit by hand.",
             HEADER]
    for name, max_degree, alpha, x, Y, p, q in CASES:
        Y = np.atleast_2d(np.asarray(Y, float))
        for row, value in zip(Y, map(float, engine(max_degree, alpha, x, Y, p, q))):
            lines.append(",".join([name, str(max_degree), bits(alpha), bits_list(p),
                                   bits_list(q), bits_list(x), bits_list(row), bits(value),
                                   repr(value)]))
    return "\n".join(lines) + "\n"


def read_table(path=TABLE):
    """The table as a list of cases: (name, max_degree, alpha, p, q, x, rows, value bits)."""
    def floats(field):
        return [from_bits(v) for v in field.split()]

    cases = {}
    for line in path.read_text().splitlines():
        if not line or line.startswith("#") or line == HEADER:
            continue
        name, max_degree, alpha, p, q, x, y, value, _ = line.split(",")
        case = cases.setdefault(name, (name, int(max_degree), from_bits(alpha), floats(p),
                                       floats(q), floats(x), [], []))
        case[6].append(floats(y))
        case[7].append(value)
    return list(cases.values())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--module", default=str(ROOT / "build/release/host/serix_batch.so"))
    parser.add_argument("--check", action="store_true",
                        help="compare with the table instead of writing it")
    args = parser.parse_args()
    text = table_text(CEngine(args.module))
    if args.check:
        if TABLE.read_text() != text:
            print(f"{TABLE} does not reproduce from {args.module}", file=sys.stderr)
            return 1
        return 0
    TABLE.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
