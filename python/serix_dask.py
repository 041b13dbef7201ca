"""The series of the serix module over the rows of a Dask array, on any Dask scheduler.

Each block of rows is one call of the serix module on the worker that holds it. Every row's
value depends only on that row, x and the series, so the values are those of serix.evaluate on
the whole array to the last bit, whatever the chunking, the number of workers, the order in
which blocks complete or how often a block is recomputed after a worker was lost.

A worker records the plan of a series (max_degree, alpha, p, q, n) once and keeps it for its
later blocks, in a small per-process cache (PLAN_CACHE_SIZE plans, least recently used dropped
first); the worker's threads share the plans, which evaluations do not change.

    import dask.array as da, serix_dask
    Y = da.random.RandomState(0).uniform(0, 1, (10**6, 5), chunks=(10_000, 5))
    v = serix_dask.evaluate(30, 2.0, [0.1, 0.2, 0.3, 0.4, 0.5], Y, p=[1.5], q=[3.0])
    v.compute()                  # or under a distributed.Client

evaluate_file() evaluates the rows of a CSV or .npy file read lazily, block by block, and
writes the values in row order to a .npy or CSV file; on a cluster the paths must be visible to
every worker (a shared file system).
"""
import collections
import operator
import os
import re
import shutil
import threading
import uuid
import warnings

import numpy as np

import dask
import dask.array as da
import dask.bag as db

import serix

__all__ = ["evaluate", "evaluate_extended", "evaluate_file", "read_rows", "write_values",
           "compute", "range_remark", "PLAN_CACHE_SIZE", "plan_cache_info"]

# Plans a process keeps. A plan at max_degree 30 and n 5 holds about 2 MB; far larger series
# hold hundreds of MB, so only a few are kept.
PLAN_CACHE_SIZE = 4

# Fields of serix.evaluate_extended, one entry per row each.
EXTENDED_FIELDS = ("value", "log_abs", "sign", "error", "degree", "converged", "log_error",
                   "rounding_limited")

# What the range flags of a row say (the bits of serix.Plan.evaluate_checked).
_RANGE_EVENTS = ((1, "a table value, term or sum capped at 1e308"),
                 (2, "a coefficient at a pole"),
                 (4, "coefficients that underflowed to 0 and cut the series short"),
                 (8, "the prefactor exp(-2 sum x) underflowed"))


# --- the series of a call -------------------------------------------------------------------

def _float64(values):
    # The conversion the serix module applies to every array argument.
    return np.array(np.asarray(values), dtype=np.float64).reshape(-1)


class _Series:
    """max_degree, alpha, p and q as the module reads them, and n.

    The key tells series apart by the bits of their parameters (0.0 and -0.0 are different
    series: their terms may differ in the sign of a zero).
    """

    def __init__(self, max_degree, alpha, p, q, n):
        self.max_degree = int(max_degree)
        self.alpha = float(alpha)
        self.p = tuple(float(v) for v in _float64(p))
        self.q = tuple(float(v) for v in _float64(q))
        self.n = int(n)
        self.key = (self.max_degree, np.float64(self.alpha).tobytes(),
                    np.array(self.p, np.float64).tobytes(), np.array(self.q, np.float64).tobytes(),
                    self.n)

    def __dask_tokenize__(self):
        return self.key

    def plan(self):
        return serix.Plan(self.max_degree, self.alpha, self.p, self.q, n=self.n)


class _PlanCache:
    """The plans of at most `size` series, the least recently used dropped first.

    A plan is built under the lock, so the threads of a worker that start on the same series
    at once wait for one build instead of each building its own. Building releases the GIL, so
    threads evaluating other plans keep running meanwhile.
    """

    def __init__(self, size):
        self.size = size
        self.builds = 0
        self._plans = collections.OrderedDict()
        self._lock = threading.Lock()

    def get(self, series):
        with self._lock:
            plan = self._plans.get(series.key)
            if plan is not None:
                self._plans.move_to_end(series.key)
                return plan
            plan = series.plan()
            self.builds += 1
            self._plans[series.key] = plan
            while len(self._plans) > max(self.size, 1):
                self._plans.popitem(last=False)
            return plan

    def info(self):
        with self._lock:
            return {"plans": len(self._plans), "builds": self.builds, "size": self.size}


_plans = _PlanCache(PLAN_CACHE_SIZE)


def plan_cache_info():
    """This process's plan cache: plans held, plans built so far, and its size."""
    return _plans.info()


def _check_call(function, max_degree, alpha, x, columns, dtype, p, q, threads, opts):
    """The serix function on no rows of the given columns and dtype: the module's own checks
    (and messages) of every argument before any block is scheduled. Returns its result."""
    empty = np.empty((0, columns), dtype=dtype)
    return function(max_degree, alpha, x, empty, p, q, threads=threads, **opts)


def _as_rows(Y):
    """Y as a 2-D dask array whose blocks hold whole rows (a 1-D Y is one row)."""
    if not isinstance(Y, da.Array):
        Y = da.asarray(Y)
    if Y.ndim == 1:
        Y = Y.reshape(1, -1)
    if Y.ndim == 2 and Y.numblocks[1] > 1:
        Y = Y.rechunk({1: -1})
    return Y


def _prepare(function, max_degree, alpha, x, Y, p, q, threads, opts):
    Y = _as_rows(Y)
    if Y.ndim != 2:
        raise ValueError("Y must be a 2-D array with one row of eigenvalues per argument (or a "
                         f"single row), got shape {Y.shape}")
    empty = _check_call(function, max_degree, alpha, x, Y.shape[1], Y.dtype, p, q, threads, opts)
    x = _float64(x)
    return Y, _Series(max_degree, alpha, p, q, len(x)), x, empty


# --- values ---------------------------------------------------------------------------------

_CHECKED = np.dtype([("value", np.float64), ("flags", np.uint8)])


def _evaluate_block(block, series, x, threads, opts):
    """The values and range flags of a block as records: the flags travel back as data, so that
    the client, which knows where the block lies, names the rows (a warning given on a worker
    would go to its stderr, with row numbers of the block)."""
    plan = _plans.get(series)
    out = np.empty(len(block), dtype=_CHECKED)
    if hasattr(plan, "evaluate_checked"):
        out["value"], out["flags"] = plan.evaluate_checked(x, block, threads=threads, **opts)
    else:
        out["value"], out["flags"] = plan.evaluate(x, block, threads=threads, **opts), 0
    return out


def evaluate(max_degree, alpha, x, Y, p=(), q=(), *, threads=1, **opts):
    """serix.evaluate over a dask array Y: a lazy 1-D float64 dask array, one value per row.

    Y is chunked along its rows (a 1-D Y is one row; blocks that split the columns are joined
    first). Each block of rows is one call of the serix module on a worker, with `threads`
    threads, using the plan that worker keeps for the series. The arguments are checked here,
    as serix.evaluate checks them, before anything is scheduled. Further keywords go to every
    call of the module.

    The range flags of every row (see serix.Plan.evaluate_checked) come back beside the values
    as the lazy uint8 array `values.range_flags`; compute(values) computes both and gives the
    serix.RangeWarning on the client, naming the rows by their index in Y.
    """
    Y, series, x, _ = _prepare(serix.evaluate, max_degree, alpha, x, Y, p, q, threads, opts)
    records = Y.map_blocks(_evaluate_block, series, x, threads, opts, drop_axis=1,
                           dtype=_CHECKED, meta=np.empty((0,), _CHECKED),
                           name="serix-evaluate")
    values = records["value"]
    values.range_flags = records["flags"]
    return values


def range_remark(flags, function="serix_dask.evaluate"):
    """The serix.RangeWarning text of `function` for a numpy array of range flags (one per row,
    numbered from 0 as in Y), or None when every row stayed in range."""
    flags = np.asarray(flags, dtype=np.uint8)
    rows = np.flatnonzero(flags)
    if rows.size == 0:
        return None
    union = int(np.bitwise_or.reduce(flags[rows]))
    events = "; ".join(text for bit, text in _RANGE_EVENTS if union & bit)
    named = [str(int(r)) for r in rows[:5]]
    if rows.size > 5:
        listed = ", ".join(named) + f" and {rows.size - 5} more"
    else:
        listed = ", ".join(named[:-1]) + " and " + named[-1] if len(named) > 1 else named[0]
    name = "row" if rows.size == 1 else "rows"
    return (f"{function}: {rows.size} of {flags.size} rows left the range of doubles "
            f"({events}): {name} {listed}; these values are not the series. "
            "serix_dask.evaluate_extended evaluates them without caps or underflow")


def compute(values, **kwargs):
    """values.compute() for the result of evaluate(), computing its range flags in the same
    pass and giving one serix.RangeWarning on the client that names the rows out of range by
    their index in Y. Keywords go to dask.compute."""
    flags = getattr(values, "range_flags", None)
    if flags is None:
        return dask.compute(values, **kwargs)[0]
    computed, computed_flags = dask.compute(values, flags, **kwargs)
    remark = range_remark(computed_flags)
    if remark is not None:
        warnings.warn(remark, serix.RangeWarning, stacklevel=2)
    return computed


def _extended_block(block, series, x, threads, opts, record):
    plan = _plans.get(series)
    if hasattr(plan, "evaluate_extended"):
        result = plan.evaluate_extended(x, block, threads=threads, **opts)
    else:
        result = serix.evaluate_extended(series.max_degree, series.alpha, x, block, series.p,
                                         series.q, threads=threads, **opts)
    out = np.empty(len(block), dtype=record)
    for field in EXTENDED_FIELDS:
        out[field] = getattr(result, field)
    return out


def evaluate_extended(max_degree, alpha, x, Y, p=(), q=(), *, threads=1, **opts):
    """serix.evaluate_extended over a dask array Y: a dict of lazy dask arrays, one per field
    (value, log_abs, sign, error, degree, converged, log_error, rounding_limited), each with
    one entry per row.

    The fields come from one call of the module per block, so computing them together
    (dask.compute(*result.values())) evaluates each block once. Keywords such as tol go to
    every call. Otherwise as evaluate().
    """
    if not hasattr(serix, "evaluate_extended"):
        raise NotImplementedError("this serix module has no evaluate_extended")
    Y, series, x, empty = _prepare(serix.evaluate_extended, max_degree, alpha, x, Y, p, q,
                                   threads, opts)
    fields = [getattr(empty, f) for f in EXTENDED_FIELDS]
    record = np.dtype([(f, a.dtype, a.shape[1:]) for f, a in zip(EXTENDED_FIELDS, fields)])
    records = Y.map_blocks(_extended_block, series, x, threads, opts, record, drop_axis=1,
                           dtype=record, meta=np.empty((0,), record),
                           name="serix-evaluate-extended")
    return {f: records[f] for f in EXTENDED_FIELDS}


# --- rows from files ------------------------------------------------------------------------

# --- rows from text files -------------------------------------------------------------------
#
# Text is read by the command line's rules, byte for byte: a line ends at LF, at CR LF or at a
# lone CR; a UTF-8 byte-order mark at the start of the file is not data and a UTF-16 one is
# refused; a line that is blank or whose first visible character is '#' is skipped, and so is
# the first other line when every field on it is a name (a header such as y1,y2,y3); values are
# separated by a comma or by white space (or both) and each is a decimal number (optional sign
# and exponent; no inf, nan, hexadecimal or digit separators) that is finite and does not round
# to zero. A fault is reported as FILE:LINE:COLUMN (columns counting bytes from 1, the mark
# included) with the command line's message, the offending text quoted with every character
# escaped that would not print as itself.

_BLANKS = frozenset(b" \t\r\v\f")    # between values
_LINE_BLANKS = b" \t\v\f"            # around the text of a line
_NUMBER = rb"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?"
_SEPARATOR = rb"(?:[ \t\r\v\f]*,[ \t\r\v\f]*|[ \t\r\v\f]+)"
_WELL_FORMED = re.compile(rb"[ \t\r\v\f]*" + _NUMBER + rb"(?:" + _SEPARATOR + _NUMBER +
                          rb")*[ \t\r\v\f]*\Z")
_DECIMAL = re.compile(_NUMBER + rb"\Z")
_NOT_FINITE = re.compile(rb"-?(?:inf(?:inity)?|nan(?:\([0-9A-Za-z_]*\))?)\Z", re.IGNORECASE)
_TOKEN = re.compile(rb"[^, \t\r\v\f]+")
_LINE_END = re.compile(rb"\r\n|\r|\n")
_NONZERO_MANTISSA = re.compile(rb"^[^eE]*[1-9]")
_UTF16_MARKS = (b"\xff\xfe", b"\xfe\xff")


def _utf8_char(data, at):
    """(code point or None, length) of the UTF-8 character at `at`: None and 1 for a byte that
    does not start a well-formed sequence (shortest form, no surrogates, at most U+10FFFF)."""
    b0 = data[at]
    if b0 < 0x80:
        return b0, 1
    if 0xC2 <= b0 <= 0xDF:
        length, code, least = 2, b0 & 0x1F, 0x80
    elif 0xE0 <= b0 <= 0xEF:
        length, code, least = 3, b0 & 0x0F, 0x800
    elif 0xF0 <= b0 <= 0xF4:
        length, code, least = 4, b0 & 0x07, 0x10000
    else:
        return None, 1
    if at + length > len(data):
        return None, 1
    for b in data[at + 1:at + length]:
        if b & 0xC0 != 0x80:
            return None, 1
        code = code << 6 | (b & 0x3F)
    if code < least or code > 0x10FFFF or 0xD800 <= code <= 0xDFFF:
        return None, 1
    return code, length


def _control_or_format(c):
    # Characters that do something other than show a glyph: C0 and C1 controls, DEL, and the
    # invisible format characters that change how the text around them is laid out.
    return (c < 0x20 or 0x7F <= c <= 0x9F or c == 0x061C or 0x200B <= c <= 0x200F or
            0x2028 <= c <= 0x202E or 0x2066 <= c <= 0x2069 or c == 0xFEFF)


def _escaped(data, at, code, length):
    if code is None:
        return f"\\x{data[at]:02X}"
    if not _control_or_format(code):
        return data[at:at + length].decode("utf-8")
    named = {0x09: "\\t", 0x0A: "\\n", 0x0D: "\\r"}
    if code in named:
        return named[code]
    return f"\\x{code:02X}" if code < 0x80 else f"\\u{{{code:04X}}}"


def _printable(data):
    """Bytes as text with the characters that would not print as themselves escaped."""
    out, at = [], 0
    while at < len(data):
        code, length = _utf8_char(data, at)
        out.append(_escaped(data, at, code, length))
        at += length
    return "".join(out)


def _quoted(data, most=40):
    """Bytes between single quotes, escaped as _printable does and with a backslash before a
    backslash or a quote; at most `most` bytes shown, then '... (N bytes)' for the whole."""
    out, at = ["'"], 0
    while at < len(data):
        code, length = _utf8_char(data, at)
        if at + length > most:
            break
        if code in (0x5C, 0x27):
            out.append("\\")
        out.append(_escaped(data, at, code, length))
        at += length
    out.append("'")
    if at < len(data):
        out.append(f"... ({len(data)} bytes)")
    return "".join(out)


class _Fault(Exception):
    """A fault at a 1-based column of a line: (column, message)."""


def _number_fault(token):
    """Why a token is not a value (the command line's words), or None for a value."""
    if not token:
        return "missing number"
    bare = token[1:] if len(token) >= 2 and token[:1] == b"+" and token[1:2] not in b"+-" else token
    if _NOT_FINITE.match(bare):
        return "number that is not finite"
    if not _DECIMAL.match(token):
        return "malformed number"
    value = float(token)
    if value in (float("inf"), float("-inf")) or (value == 0.0 and
                                                  _NONZERO_MANTISSA.match(token)):
        return "number outside the range of a double"
    return None


def _token_fault(token, start):
    what = _number_fault(token)
    return _Fault(start + 1, what + (" " + _quoted(token) if token else ""))


def _first_fault(line):
    """The first fault of a line that is not well formed, found as the command line reads it:
    value after value, each followed by blanks, a comma or both."""
    i, n = 0, len(line)

    def skip():
        nonlocal i
        while i < n and line[i] in _BLANKS:
            i += 1
    skip()
    while True:
        start = i
        while i < n and line[i] != 0x2C and line[i] not in _BLANKS:
            i += 1
        token = line[start:i]
        if _number_fault(token) is not None:
            return _token_fault(token, start)
        skip()
        if i == n:
            raise AssertionError("a line the grammar refuses must hold a fault")
        if line[i] != 0x2C:
            continue
        i += 1
        skip()
        if i == n:
            return _Fault(i + 1, "missing number")


def _line_values(line):
    """The values of a line and the column at which each begins; raises _Fault."""
    if not _WELL_FORMED.match(line):
        raise _first_fault(line)
    values, columns = [], []
    for m in _TOKEN.finditer(line):
        value = float(m.group())
        if value in (float("inf"), float("-inf")) or (value == 0.0 and
                                                      _NONZERO_MANTISSA.match(m.group())):
            raise _token_fault(m.group(), m.start())
        values.append(value)
        columns.append(m.start() + 1)
    return values, columns


def _lines(data):
    """The lines of a block of whole lines, without their line ends."""
    lines = _LINE_END.split(data)
    if lines and lines[-1] == b"":
        lines.pop()  # the end of the last line, not a line of its own
    return lines


def _line_count(data):
    return data.count(b"\n") + data.count(b"\r") - data.count(b"\r\n")


def _skipped(line):
    text = line.lstrip(_LINE_BLANKS)
    return not text or text[:1] == b"#"


def _end_column(line):
    """Column just past the last visible character: where a missing value would go."""
    return len(line.rstrip(_LINE_BLANKS)) + 1 if line.strip(_LINE_BLANKS) else 1


_HEADER_FIELDS = re.compile(rb"[^, \t\v\f]+")


def _name_field(field):
    """A field of a header: begins with an ASCII letter, '_' or '"', holds no control
    character and is no number (inf and nan are numbers, refused as such)."""
    first = field[0]
    if not (0x41 <= first <= 0x5A or 0x61 <= first <= 0x7A or first in (0x5F, 0x22)):
        return False
    if any(b < 0x20 or b == 0x7F for b in field):
        return False
    return _number_fault(field) == "malformed number"


def _header_line(line):
    fields = _HEADER_FIELDS.findall(line)
    return bool(fields) and all(_name_field(f) for f in fields)


def _row_fault(got, expected, first_of_file):
    """What is wrong with a row of `got` values where every row holds `expected`."""
    if first_of_file:
        return (f"row has {got} {'value' if got == 1 else 'values'}; a row of Y must hold "
                f"{expected} {'value' if expected == 1 else 'values'}, one for each eigenvalue "
                "of x")
    return f"row has {got} values, but the first row (line {{first}}) has {expected}"


def _block_rows(data, width, first_here, start_of_file, keep, header_possible=False):
    """What a block of whole lines holds, as a dict: 'lines' (its line ends), 'rows' (the
    local line of each row), 'width', 'values' (row after row, when kept) and 'fault', the
    first fault as (local line, column, message), where '{first}' in the message stands for
    the line of the file's first row.

    width: the values every row holds (0: the width of the file's first row). first_here: the
    block's first row is the file's first row. start_of_file: the block begins the file, whose
    first line may begin with a byte-order mark. header_possible: no line before the block is
    other than blank or a comment, so its first such line may be a header ('data' in the
    result: the block holds such a line)."""
    out = {"lines": _line_count(data), "rows": [], "width": width, "values": [], "fault": None,
           "data": False}
    for number, line in enumerate(_lines(data), 1):
        offset = 0
        if number == 1 and start_of_file:
            if line[:3] == b"\xef\xbb\xbf":
                line, offset = line[3:], 3
            elif line[:2] in _UTF16_MARKS:
                out["fault"] = (1, 1, f"the text is UTF-16 (byte-order mark "
                                      f"{_printable(line[:2])}); write the rows as ASCII or "
                                      "UTF-8 text")
                return out
        if _skipped(line):
            continue
        out["data"] = True
        if header_possible:
            header_possible = False
            if _header_line(line):
                continue
        try:
            values, columns = _line_values(line)
        except _Fault as f:
            column, message = f.args
            out["fault"] = (number, column + offset, message)
            return out
        first_of_file = first_here and not out["rows"]
        if first_of_file and width == 0:
            width = len(values)
        if len(values) != width:
            column = columns[width] if len(values) > width else _end_column(line)
            out["fault"] = (number, column + offset, _row_fault(len(values), width, first_of_file))
            return out
        out["width"] = width
        if keep:
            out["values"].extend(values)
        out["rows"].append(number)
    return out


_LINE_END_BYTE = re.compile(rb"[\r\n]")


def _next_line_start(f, position, size):
    """The first position at or after `position` where a line begins: just past an LF, or past
    a CR that no LF follows (a CR LF is one line end, never split)."""
    f.seek(position - 1)
    at = position - 1
    while True:
        window = f.read(1 << 16)
        if not window:
            return size
        m = _LINE_END_BYTE.search(window)
        if m is None:
            at += len(window)
            continue
        end = at + m.start()  # a CR or an LF
        if window[m.start()] == 0x0A:
            return end + 1
        f.seek(end + 1)
        return end + 2 if f.read(1) == b"\n" else end + 1


def _line_blocks(path, block_bytes):
    """(offset, length) of blocks of whole lines of about block_bytes each, covering the file."""
    size = os.path.getsize(path)
    starts = [0]
    with open(path, "rb") as f:
        while starts[-1] + block_bytes < size:
            start = _next_line_start(f, starts[-1] + block_bytes, size)
            if start >= size:
                break
            starts.append(start)
    return [(s, e - s) for s, e in zip(starts, starts[1:] + [size]) if e > s]


def _read_block(path, offset, length):
    with open(path, "rb") as f:
        f.seek(offset)
        data = f.read(length)
    if len(data) != length:
        raise ValueError(f"{_printable(os.fsencode(path))}: the file changed while it was read")
    return data


def _block_shape(path, offset, length, width, first_here, start_of_file, header_possible=False):
    return _block_rows(_read_block(path, offset, length), width, first_here, start_of_file,
                       False, header_possible)


def _text_rows(path, offset, length, width, first_here, start_of_file, first_line, first_row,
               header_possible):
    """The rows of a block as a float64 array of `width` columns; the block was checked, so a
    fault now means the file changed since."""
    got = _block_rows(_read_block(path, offset, length), width, first_here, start_of_file,
                      True, header_possible)
    if got["fault"] is not None:
        raise ValueError(_fault_text(path, got["fault"], first_line, first_row))
    return np.array(got["values"], dtype=np.float64).reshape(len(got["rows"]), width)


def _fault_text(path, fault, first_line, first_row):
    line, column, message = fault
    return (f"{_printable(os.fsencode(path))}:{first_line + line - 1}:{column}: "
            f"{message.replace('{first}', str(first_row))}")


def _read_text(path, block_bytes, width=0):
    """The rows of a text file as a dask array with known chunks, one chunk per block of whole
    lines; width: the values every row must hold (0: as many as the first row). The blocks up
    to the one holding the first row are read one after another (that row fixes the width of
    the rest), then the others at once; each is read again when its values are needed, so a
    malformed file is refused before any evaluation."""
    blocks = _line_blocks(path, block_bytes)
    shapes, first_line, first_row, header_possible = [], 1, None, True
    for k, (offset, length) in enumerate(blocks):
        shape = _block_shape(path, offset, length, width, True, k == 0, header_possible)
        if shape["fault"] is not None:
            rows = shape["rows"]
            raise ValueError(_fault_text(path, shape["fault"], first_line,
                                         first_line + rows[0] - 1 if rows else first_line))
        shapes.append((shape, first_line, True, header_possible))
        header_possible = header_possible and not shape["data"]
        first_line += shape["lines"]
        if shape["rows"]:
            width, first_row = shape["width"], first_line - shape["lines"] + shape["rows"][0] - 1
            break
    rest = blocks[len(shapes):]
    later = dask.compute(*[dask.delayed(_block_shape)(path, o, n, width, False, False)
                           for o, n in rest])
    for shape in later:
        if shape["fault"] is not None:
            raise ValueError(_fault_text(path, shape["fault"], first_line, first_row))
        shapes.append((shape, first_line, False, False))
        first_line += shape["lines"]
    parts = [da.from_delayed(dask.delayed(_text_rows)(path, o, n, width, here, k == 0, line,
                                                      first_row, header),
                             (len(shape["rows"]), width), dtype=np.float64)
             for k, ((o, n), (shape, line, here, header)) in enumerate(zip(blocks, shapes))
             if shape["rows"]]
    return da.concatenate(parts) if parts else da.zeros((0, width), chunks=(1, max(width, 1)))


def _npy_rows(path, start, stop):
    return np.array(np.load(path, mmap_mode="r")[start:stop], dtype=np.float64)


def _read_npy(path, block_bytes):
    """The rows of a 2-D .npy file as a dask array: each block maps the file and copies its own
    rows, so only the blocks in use are in memory (and the graph holds no data)."""
    mapped = np.load(path, mmap_mode="r")
    if mapped.ndim != 2:
        raise ValueError(f"{path}: a file of rows must hold a 2-D array, got shape {mapped.shape}")
    if mapped.dtype.kind not in "biuf":
        raise ValueError(f"{path}: the rows must hold real numbers, got dtype {mapped.dtype}")
    rows, columns = mapped.shape
    per = max(1, block_bytes // max(1, 8 * columns))
    parts = [da.from_delayed(dask.delayed(_npy_rows)(path, s, min(s + per, rows)),
                             (min(s + per, rows) - s, columns), dtype=np.float64)
             for s in range(0, rows, per)]
    return da.concatenate(parts) if parts else da.zeros((0, columns), chunks=(1, max(columns, 1)))


def _format(path):
    suffix = os.path.splitext(os.fspath(path))[1].lower()
    if suffix not in (".npy", ".csv"):
        raise ValueError(f"{path}: the file must end in .npy or .csv")
    return suffix


def read_rows(path, *, columns=None, block_bytes=64 << 20):
    """The rows of a .npy file (a 2-D array of real numbers) or a CSV file (the text the
    command line reads with --y: one row a line, ended by LF, CR LF or a lone CR; a UTF-8
    byte-order mark at the start skipped, UTF-16 refused; values separated by commas or white
    space; blank lines, lines starting with # and a first line of names skipped; decimal
    numbers only; every row as
    long as the first, and `columns` long when that is given) as a lazy float64 dask array of
    about block_bytes of the file per block. A CSV file is checked and its rows counted when
    this is called; a malformed one raises ValueError naming the file, line and column, with the
    command line's message."""
    if columns is not None:
        columns = operator.index(columns)
        if columns < 1:
            raise ValueError(f"columns must be at least 1, got {columns}")
    return _rows_of(path, block_bytes, columns or 0)


def _rows_of(path, block_bytes, width=0):
    if _format(path) == ".npy":
        return _read_npy(os.fspath(path), int(block_bytes))
    return _read_text(os.fspath(path), int(block_bytes), width)


class _NpyValues:
    """Target of dask.array.store: a block of values goes to its rows of a 1-D float64 .npy
    file at `offset`, written in place. Holds only the path, so it can be sent to workers."""

    def __init__(self, path, offset):
        self.path, self.offset = path, offset

    def __setitem__(self, index, values):
        (rows,) = index
        data = np.ascontiguousarray(values, dtype="<f8").tobytes()
        fd = os.open(self.path, os.O_WRONLY)
        try:
            written = os.pwrite(fd, data, self.offset + 8 * rows.start)
            if written != len(data):
                raise OSError(f"{self.path}: wrote {written} of {len(data)} bytes")
        finally:
            os.close(fd)


def _write_npy(values, path, also=()):
    header = np.lib.format.open_memmap(path, mode="w+", dtype="<f8", shape=(len(values),))
    offset = header.offset
    del header
    stored = da.store(values, _NpyValues(path, offset), lock=False, compute=False)
    return dask.compute(stored, *also)[1:]


def _value_lines(values):
    # repr gives the shortest text that reads back to the same double.
    return [repr(float(v)) for v in values]


def _write_csv(values, path, also=()):
    """One value a line. Each block is written to a part file of its own by the worker that
    computed it, then the parts are joined in row order."""
    parts_dir = f"{path}.parts-{uuid.uuid4().hex}"
    os.mkdir(parts_dir)
    try:
        blocks = values.to_delayed().ravel().tolist()
        parts = [os.path.join(parts_dir, f"{i:08d}.csv") for i in range(len(blocks))]
        written = []
        if blocks:
            lines = db.from_delayed([dask.delayed(_value_lines)(b) for b in blocks])
            written = lines.to_textfiles(parts, last_endline=True, compute=False)
        extra = dask.compute(written, *also)[1:]
        with open(path, "wb") as out:
            for part in parts:
                with open(part, "rb") as f:
                    shutil.copyfileobj(f, out)
        return extra
    finally:
        shutil.rmtree(parts_dir, ignore_errors=True)


def write_values(values, path, also=()):
    """Writes a 1-D dask array to a .npy file or a CSV file (one value a line, in the shortest
    form that reads back to the same double) in row order, computing it block by block. The
    file appears whole or not at all: it is written under a temporary name first. The lazy
    arrays in `also` are computed in the same pass (sharing the blocks they have in common with
    values) and returned as a tuple."""
    suffix = _format(path)
    path = os.fspath(path)
    partial = f"{path}.partial-{uuid.uuid4().hex}{suffix}"
    try:
        extra = (_write_npy if suffix == ".npy" else _write_csv)(values, partial, also)
        os.replace(partial, path)
        return tuple(extra)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def evaluate_file(source, target, max_degree, alpha, x, p=(), q=(), *, threads=1,
                  rows_per_block=4096, block_bytes=64 << 20):
    """Evaluates the series for the rows of the file `source` (see read_rows; every row holds
    len(x) values, one for each eigenvalue, as everywhere else) and writes one value per row to
    `target` (.npy or .csv, see write_values), in row order. Rows are read lazily, so the file
    may be larger than memory; each block of rows_per_block rows is one call of the module.
    Returns the number of rows. Rows whose values left the range of doubles are named, by
    their index in the file's rows, in one serix.RangeWarning given here (their range flags,
    one byte a row, are computed with the values)."""
    rows_per_block = operator.index(rows_per_block)
    if rows_per_block < 1:
        raise ValueError(f"rows_per_block must be at least 1, got {rows_per_block}")
    _format(target)
    # The series is checked before the file is read.
    n = np.shape(x)[0] if np.ndim(x) == 1 else 0
    _check_call(serix.evaluate, max_degree, alpha, x, n, np.float64, p, q, threads, {})
    Y = _rows_of(source, block_bytes, width=n)
    if Y.shape[0] == 0:
        Y = da.zeros((0, n), chunks=(1, max(n, 1)))
    elif Y.shape[1] != n:  # a .npy file: its columns are known before anything is read
        raise ValueError(f"{source}: rows of {Y.shape[1]} values, but x has {n} eigenvalues: "
                         f"a row of Y must hold {n} {'value' if n == 1 else 'values'}, one for "
                         "each eigenvalue of x")
    values = evaluate(max_degree, alpha, x, Y.rechunk({0: rows_per_block}), p, q,
                      threads=threads)
    (flags,) = write_values(values, target, also=(values.range_flags,))
    remark = range_remark(flags, "serix_dask.evaluate_file")
    if remark is not None:
        warnings.warn(remark, serix.RangeWarning, stacklevel=2)
    return Y.shape[0]
