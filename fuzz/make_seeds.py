#!/usr/bin/python3
"""Writes the seed inputs of the fuzz corpus (fuzz/corpus/<target>/seed-*).

The byte layouts are those documented at the top of engine_target.cpp, entries_target.cpp,
host_target.cpp and row_reader_target.cpp.
Inputs that once found a fault are kept beside the seeds as regression-* files; this script
never touches them.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def value(v):
    """Byte selecting v from the grid (v - 120) / 16, or a special by name."""
    special = {'nan': 242, 'inf': 243, '-inf': 244, 'huge': 245, 'tiny': 247, '-0': 241}
    if isinstance(v, str):
        return special[v]
    b = int(round(120 + 16 * v))
    assert 0 <= b < 240 and (b - 120) / 16 == v, v
    return b


ALPHA = {1: 0, 2: 1, 0.5: 2, 3: 3, 0: 8, -1: 9, 'nan': 13, 'inf': 14}
MAX_SPECIAL = {'nan': 208, 'inf': 209, '-1': 211, 'int_max': 214, '1e6': 221, 'int_max-2': 222,
               '3000': 223, '12.999': 220}


def engine_input(max_, alpha, p, q, x, rows, extra=0, null_empty=False, fault=0, nrhs=6):
    if isinstance(max_, str):
        mb = MAX_SPECIAL[max_]
    else:
        whole, frac = int(max_), max_ - int(max_)
        mb = whole if frac == 0 else next(b for b in range(128, 208) if b % 13 == whole)
    n = len(x)
    out = [0 if fault == 0 else 192 + fault - 1, mb, ALPHA[alpha],
           len(p) | len(q) << 2 | (n - 1) << 4,
           len(rows) | extra << 4 | (0x40 if null_empty else 0)]
    out += [value(v) for v in p + q + x]
    for r in rows:
        assert len(r) == n + extra
        out += [value(v) for v in r]
    out.append(nrhs)
    return bytes(out)


def engine_seeds():
    ones3 = [[1, 1, 1]]
    rows3 = [[0.25, 0.5, 1], [1, 1, 1], [-0.5, 0.75, 2], [0, 0, 0.5]]
    s = {
        'typical': engine_input(10, 2, [1.5], [3], [0.25, 0.5, 0.75], rows3),
        'max-zero': engine_input(0, 1, [], [], [1, 2], [[1, 1], [0.5, 3]]),
        'one-variable': engine_input(12, 1, [1], [], [0.5], [[1], [2], [-1]]),
        'pruned-by-zero-coefficient': engine_input(8, 1, [-2], [], [0.25, 0.5, 0.75], ones3),
        'no-rows': engine_input(6, 0.5, [1, 2], [3], [0.5, 0.5, 0.5], []),
        'rows-longer-than-x': engine_input(5, 3, [], [2], [0.5, 1], [[1, 2, 7, 7], [0.5, 0.5, -7, 7]],
                                           extra=2),
        'fractional-max': engine_input(5.75, 2, [0.5], [1.5], [1, 1], [[1, 1]]),
        'empty-slots-null': engine_input(7, 1, [], [], [0.5, 0.25, 1, 1.5], [[1, 1, 1, 1]],
                                         null_empty=True),
        'six-variables': engine_input(12, 0.5, [1, 1.5, 2], [3, 2.5, 1], [0.25, -0.5, 0.5, 1, 0.75, 0.125],
                                      [[1, 0.5, 0.25, 2, 1, 1], [0, 0, 0, 0, 0, 1]]),
        'alpha-zero': engine_input(6, 0, [1], [2], [0.5, 1], [[1, 1]]),
        'alpha-nan': engine_input(6, 'nan', [1], [2], [0.5, 1, 2], [[1, 1, 1]]),
        'alpha-negative': engine_input(9, -1, [], [], [0.5, 1, 2], [[1, 1, 1]]),
        'special-values': engine_input(8, 1, ['inf'], ['nan'], ['huge', 'tiny', '-0'],
                                       [['nan', 1, 'inf'], ['-inf', 0, 'huge']]),
        'denominator-pole': engine_input(10, 1, [1], [-1], [0.5, 0.5], [[1, 1]]),
        'max-nan': engine_input('nan', 1, [], [], [1], [[1]]),
        'max-infinite': engine_input('inf', 1, [], [], [1], [[1]]),
        'max-negative': engine_input('-1', 1, [], [], [1], [[1]]),
        'max-int-max': engine_input('int_max', 1, [], [], [1, 1, 1], [[1, 1, 1]]),
        'max-12.999': engine_input('12.999', 2, [], [], [0.5, 0.5], [[1, 1]]),
        'max-million-many-variables': engine_input('1e6', 1, [], [], [1, 1, 1, 1], [[1, 1, 1, 1]]),
        'max-near-int-max': engine_input('int_max-2', 1, [], [], [1, 1, 1, 1], [[1, 1, 1, 1]]),
        'max-3000-one-variable': engine_input('3000', 1, [1], [2], [0.5], [[1], [0.25]]),
    }
    faults = ['null-prhs', 'null-num-prhs', 'null-max-slot', 'null-alpha-slot', 'negative-np',
              'negative-nq', 'null-p-with-values', 'null-q-with-values', 'no-variables',
              'negative-n', 'negative-ndeltay', 'null-row']
    for i, name in enumerate(faults):
        s['fault-' + name] = engine_input(4, 1, [1], [2], [0.5, 1], [[1, 1], [2, 2]], fault=i + 1)
    s['fault-null-row-array'] = engine_input(4, 1, [1], [2], [0.5, 1], [], fault=12)
    return s


# ---- host entry ------------------------------------------------------------------------------

HOST_ALPHA = {1: 0, 2: 1, 0.5: 2, 3: 3, 0: 6, 'nan': 8}
HOST_MAX_SPECIAL = {-1: 208, 'int_min': 209, 'int_max': 210, 1000000: 213, 3000: 214}


def h_int_max(v):
    return [0, HOST_MAX_SPECIAL[v] if v in HOST_MAX_SPECIAL else v]


def h_alpha(a):
    return [0, HOST_ALPHA[a]]


def h_matrix(rows, cols=None):
    """A matrix from a list of rows (cols gives the width of a matrix without rows)."""
    r = len(rows)
    c = len(rows[0]) if rows else (cols or 0)
    out = [0, r | c << 4]
    for row in rows:
        assert len(row) == c
        out += [value(v) for v in row]
    return out


def host_input(args, count=None):
    """args: the encoded arguments; count: the count byte (default from len(args))."""
    if count is None:
        count = {6: 0, 5: 10}.get(len(args))
        if count is None:
            out = [14, len(args)]
            for a in args:
                out += a
            return bytes(out)
    out = [count]
    for a in args:
        out += a
    return bytes(out)


def host_seeds():
    p, q = h_matrix([[1.5]]), h_matrix([[3]])
    x = h_matrix([[0.5, 0.25, 0.125]])
    Y = h_matrix([[1, 2, 3], [0.5, 0.5, 0.5], [1, 1, 1], [-1, 0, 2]])
    base = [h_int_max(10), h_alpha(2), p, q, x, Y]
    s = {
        'six-arguments': host_input(base),
        'five-arguments': host_input([h_int_max(8), h_alpha(1), q, x, Y]),
        'x-as-column': host_input(base[:4] + [h_matrix([[0.5], [0.25], [0.125]]), Y]),
        'x-from-first-row': host_input(base[:4] + [h_matrix([[0.5, 0.25, 0.125], [7, 7, 7]]), Y]),
        'y-wider-than-x': host_input(base[:4] + [h_matrix([[0.5, 0.25]]), Y]),
        'y-without-rows-one-column': host_input(base[:4] + [h_matrix([[0.5]]), h_matrix([], 1)]),
        'y-empty': host_input(base[:4] + [h_matrix([[0.5]]), h_matrix([], 0)]),
        'y-without-rows-three-columns': host_input(base[:5] + [h_matrix([], 3)]),
        'y-shorter-than-x': host_input(base[:5] + [h_matrix([[1, 2], [3, 4]])]),
        'x-empty': host_input(base[:4] + [h_matrix([[]]), Y]),
        'p-empty': host_input(base[:2] + [h_matrix([], 0)] + base[3:]),
        'max-zero': host_input([h_int_max(0)] + base[1:]),
        'max-negative': host_input([h_int_max(-1)] + base[1:]),
        'max-int-max': host_input([h_int_max('int_max')] + base[1:]),
        'max-million-four-eigenvalues': host_input(
            [h_int_max(1000000)] + base[1:4] + [h_matrix([[0.5, 0.5, 0.5, 0.5]]),
                                                h_matrix([[1, 1, 1, 1]])]),
        'max-as-integral-double': host_input([[7, 0]] + base[1:]),
        'max-as-fractional-double': host_input([[7, 1]] + base[1:]),
        'alpha-as-int': host_input([base[0], [7, 130]] + base[2:]),
        'alpha-zero': host_input([base[0], h_alpha(0)] + base[2:]),
        'alpha-nan': host_input([base[0], h_alpha('nan')] + base[2:]),
        'max-as-matrix': host_input([[6, 3, 0x11, value(2)]] + base[1:]),
        'alpha-as-matrix': host_input([base[0], [6, 3, 0x11, value(2)]] + base[2:]),
        'x-as-double': host_input(base[:4] + [[6, 2, value(0.5)], Y]),
        'y-empty-value': host_input(base[:5] + [[6, 0]]),
        'four-arguments': host_input(base[:4]),
        'seven-arguments': host_input(base + [Y]),
        'no-arguments': host_input([]),
        'result-storage-refused': host_input(base, count=15),
        'result-storage-refused-no-rows': host_input(base[:4] + [h_matrix([[0.5]]), h_matrix([], 1)],
                                                     count=15),
    }
    # serix_pfq on the six arguments (Y as the rows of x): the tolerance byte, then the method
    # byte (1 "auto", 2 "series", 3 "holonomic", 4 an unknown text, 5 an empty one, 6 an int,
    # 7 "holonomic" without a ceiling).
    positive = host_input(base[:5] + [h_matrix([[1, 2, 3], [0.5, 0.5, 0.5], [4, 0.25, 0]])])
    s.update({
        'pfq-auto': host_input(base) + bytes([1, 1]),
        'pfq-series': host_input(base) + bytes([0, 2]),
        'pfq-holonomic-with-a-ceiling': host_input(base) + bytes([1, 3]),
        'pfq-unknown-method': host_input(base) + bytes([1, 4]),
        'pfq-empty-method': host_input(base) + bytes([1, 5]),
        'pfq-method-not-a-string': host_input(base) + bytes([1, 6]),
        'pfq-holonomic-mixed-signs': host_input(base) + bytes([2, 7]),
        'pfq-holonomic-without-a-ceiling': positive + bytes([2, 7]),
    })
    return s


# ---- row reader -------------------------------------------------------------------------------

def rows_mode(generated, chunk=0, min_width=0):
    """First byte of a row reader input: text or generated rows, read size, least width."""
    assert 0 <= chunk < 16 and 0 <= min_width < 4
    return bytes([int(generated) | chunk << 1 | min_width << 5])


def row_reader_seeds():
    text = {
        'lf': (b'1.25,0.5,0.125\n2,0.001,3.5\n0.75,0.75,0.75\n', 0, 3),
        'crlf-read-byte-by-byte': (b'1.25,0.5,0.125\r\n2,0.001,3.5\r\n', 1, 3),
        'lone-cr': (b'1 2 3\r4 5 6\r7 8 9\r', 0, 3),
        'lone-cr-no-final': (b'1 2 3\r4 5 6\r7 8 9', 2, 1),
        'cr-then-crlf': (b'1 2\r\r\n3 4\r\r5 6\n', 3, 2),
        'mixed-line-ends': (b'# Y\r\n1,2\r3,4\n\r\n5,6', 0, 2),
        'comments-and-blanks': (b'# three rows\n\n  1 2 3\n \t\n  # more\n4\t5\t6  \n\v\f\n7,8,9\n', 5, 0),
        'byte-order-mark': (b'\xef\xbb\xbf1,2,3\n4,5,6\n', 0, 3),
        'byte-order-mark-then-fault': (b'\xef\xbb\xbf1,2x,3\n', 0, 0),
        'separators': (b'1, 2 ,3\n4 , 5\t,6\n7  8\t9\n', 4, 3),
        'signs-and-exponents': (b'+1.25,-5e-1,1.25E-1\n.5,+.75,1.\n', 0, 0),
        'utf16-le': ('1,2,3\n4,5,6\n'.encode('utf-16'), 0, 0),
        'utf16-be-no-mark': ('1,2,3\n'.encode('utf-16-be'), 0, 0),
        'binary': (bytes(range(256)), 7, 0),
        'terminal-escape': (b'1,2,3\n1,\x1b[2J\x1b[31m,3\n', 0, 0),
        'invalid-utf8': (b'1 2 \xc3( \xed\xa0\x80 \xf5\n', 0, 0),
        'bidirectional-override': ('1 2 3\u202e4\n'.encode(), 0, 0),
        'long-token': (b'1 ' + b'9' * 300 + b'x\n', 0, 0),
        'ragged': (b'1 2 3\n\n4 5 6 7\n', 0, 0),
        'row-too-short': (b'1 2  \n', 0, 3),
        'missing-values': (b'1,,2\n', 0, 0),
        'trailing-comma': (b'1,2,3, \n', 0, 0),
        'leading-comma': (b' ,1\n', 0, 0),
        'out-of-range': (b'1 1e400 3\n', 0, 0),
        'underflow': (b'1 1e-400 3\n', 0, 0),
        'subnormal-and-zero': (b'4.9e-324 -0 0e999999 1e-320\n', 0, 0),
        'not-finite': (b'inf nan -infinity\n', 0, 0),
        'hexadecimal': (b'0x1p3 1\n', 0, 0),
        'empty': (b'', 0, 0),
        'only-comments': (b'# nothing\r# here\r', 0, 2),
        'header': (b'y1,y2,y3\n1,2,3\n', 0, 3),
        'header-after-comments-crlf': (b'# Y\r\n\r\n"a" _b\r\n1 2\r\n', 1, 2),
        'header-after-byte-order-mark': (b'\xef\xbb\xbfrow,value\r1,2\r', 0, 0),
        'names-on-a-later-line': (b'y1 y2\nz1 z2\n', 0, 0),
        'name-among-numbers': (b'1,y2\n', 0, 0),
        'infinity-is-no-name': (b'Infinity x\n', 0, 0),
    }
    s = {'text-' + k: rows_mode(False, chunk, w) + t for k, (t, chunk, w) in text.items()}
    rng = random.Random(17)
    for k in range(12):
        s['written-%d' % k] = rows_mode(True, k % 16, k % 4) + bytes(rng.randrange(256) for _ in range(400))
    return s


ENTRIES_ALPHA = {2: 0, 1: 1, 0.5: 2, 3: 3, 10: 6, 0.001: 7, -0.5: 8, -1.5: 9, 1e5: 10, 1e-5: 11}
ENTRIES_TOL = {0: 0, 1e-8: 1, 1e-13: 2, 1e-4: 3}
ENTRIES_DIGITS = {0: 0, 10: 1, 15: 2}
ENTRIES_SCALE = {0: 0, 0.5: 1, 1: 2, 2: 3, 0.25: 4, 3: 5, 1.5: 6, 4: 7, 0.1: 8, 8: 10,
                 0.75: 11, 1000: 13}


def entries_input(max_, alpha, p, q, x, xs, tol=0, digits=0, threads=1, gradients=False,
                  scales=(1,), scalar_first=False, scalar_last=False):
    """Layout of entries_target.cpp; a scalar X is given as its one value."""
    n = len(x)
    counts = len(p) | len(q) << 2 | (n - 1) << 4 | (0x80 if scalar_first else 0) | \
        (0x40 if scalar_last else 0)
    options = ENTRIES_TOL[tol] | ENTRIES_DIGITS[digits] << 2 | (0x10 if threads == 2 else 0) | \
        (len(xs) - 1) << 5 | (0x80 if gradients else 0)
    out = [max_, ENTRIES_ALPHA[alpha], counts, options, len(scales) - 1]
    out += [ENTRIES_SCALE[t] for t in scales]
    out += [value(v) for v in p + q + x]
    for i, X in enumerate(xs):
        scalar = (i == 0 and scalar_first) or (i == len(xs) - 1 and scalar_last)
        assert len(X) == (1 if scalar else n)
        out += [value(v) for v in X]
    return bytes(out)


def entries_seeds():
    return {
        'kummer-three': entries_input(10, 2, [1.5], [3], [0.25, 0.5, 0.75],
                                      [[0.5, 1, 2], [-1, 0.5, 0.25]], scales=(0, 0.5, 1, 2)),
        'exponential-tol': entries_input(10, 1, [], [], [0.5, -0.25], [[1, 2], [3]], tol=1e-8,
                                         scalar_last=True, scales=(0.25, 3)),
        'digits-alternating': entries_input(8, 2, [-2.5], [0.5], [1, 2], [[-3, -2]], digits=15,
                                            scales=(1, 1.5)),
        'digits-ten-threads': entries_input(8, 0.5, [1, 2], [3], [0.5, 0.5, 0.5],
                                            [[1, 2, 3], [0.5, -0.5, 0.25], [1]], digits=10,
                                            threads=2, scalar_last=True),
        'scalar-rows': entries_input(9, 3, [2], [], [0.25, -0.5, 1], [[2], [-1.5]],
                                     scalar_first=True, scalar_last=True, scales=(0.75, 2)),
        'one-variable': entries_input(10, 1, [1.5], [2.5], [2], [[-3], [4]], tol=1e-13,
                                      scales=(0, 0.1, 1, 8)),
        'negative-alpha': entries_input(7, -0.5, [0.5], [1.5], [0.5, 1], [[1, 0.5]], digits=10),
        'alpha-far-from-one': entries_input(6, 1e5, [1], [2], [0.5, 0.25], [[1, 2]], scales=(1, 1000)),
        'small-alpha': entries_input(6, 1e-5, [], [1], [0.5, 0.25], [[1, 2]], scales=(1, 0.5)),
        'gradient': entries_input(8, 2, [1.5], [3], [0.25, 0.5, 0.75], [[0.5, 1, 2], [2]],
                                  gradients=True, scalar_last=True),
        'gradient-one-argument': entries_input(10, 1, [0.5], [], [1.5], [[-2], [0.5]],
                                               gradients=True, threads=2),
        'gradient-four': entries_input(6, 0.5, [], [2], [0.5, 1, -0.5, 0.25],
                                       [[1, 0.5, 0.25, 2]], gradients=True),
        'pole-of-denominator': entries_input(8, 2, [1], [-1], [0.5, 0.25], [[1, 1]], tol=1e-4),
        'nan-eigenvalue': entries_input(6, 2, [1], [2], [0.5, 'nan'], [[1, 2], ['nan']],
                                        scalar_last=True, gradients=True),
    }


def write(target, seeds):
    d = os.path.join(HERE, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    for f in os.listdir(d):
        if f.startswith('seed-'):
            os.remove(os.path.join(d, f))
    for name, data in seeds.items():
        with open(os.path.join(d, 'seed-' + name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    write('engine', engine_seeds())
    write('entries', entries_seeds())
    if 'host_seeds' in globals():
        write('host', globals()['host_seeds']())
    write('row_reader', row_reader_seeds())
    sys.exit(0)
