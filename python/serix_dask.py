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

import numpy as np

import dask
import dask.array as da
import dask.bag as db
from dask.bytes import read_bytes

import serix

__all__ = ["evaluate", "evaluate_extended", "evaluate_file", "read_rows", "write_values",
           "PLAN_CACHE_SIZE", "plan_cache_info"]

# Plans a process keeps. A plan at max_degree 30 and n 5 holds about 2 MB; far larger series
# hold hundreds of MB, so only a few are kept.
PLAN_CACHE_SIZE = 4

# Fields of serix.evaluate_extended, one entry per row each.
EXTENDED_FIELDS = ("value", "log_abs", "sign", "error", "degree", "converged")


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

def _evaluate_block(block, series, x, threads, opts):
    return _plans.get(series).evaluate(x, block, threads=threads, **opts)


def evaluate(max_degree, alpha, x, Y, p=(), q=(), *, threads=1, **opts):
    """serix.evaluate over a dask array Y: a lazy 1-D float64 dask array, one value per row.

    Y is chunked along its rows (a 1-D Y is one row; blocks that split the columns are joined
    first). Each block of rows is one call of the serix module on a worker, with `threads`
    threads, using the plan that worker keeps for the series. The arguments are checked here,
    as serix.evaluate checks them, before anything is scheduled. Further keywords go to every
    call of the module.
    """
    Y, series, x, _ = _prepare(serix.evaluate, max_degree, alpha, x, Y, p, q, threads, opts)
    return Y.map_blocks(_evaluate_block, series, x, threads, opts, drop_axis=1,
                        dtype=np.float64, meta=np.empty((0,), np.float64),
                        name="serix-evaluate")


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
    (value, log_abs, sign, error, degree, converged), each with one entry per row.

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

# A number as the command line reads it: decimal, optional sign and exponent; no inf, nan,
# hexadecimal or digit separators.
_NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\Z")
_SEPARATORS = re.compile(r"[,\s]+")


def _number(token):
    """The value of a token of a text file, or None if it is not a finite decimal number."""
    if _NUMBER.match(token):
        value = float(token)
        if np.isfinite(value):
            return value
    return None


def _not_a_number(token):
    return f"{token!r} is not a finite decimal number"


def _text_rows_of(data):
    """(line within the block from 1, values as text) of every row of a block of whole lines:
    blank lines and lines starting with # are skipped, CR LF line ends accepted."""
    for i, line in enumerate(data.decode("utf-8", errors="replace").split("\n"), 1):
        line = line.strip()
        if line and not line.startswith("#"):
            yield i, _SEPARATORS.split(line)


def _text_shape(data):
    """What the reading pass needs of a block, every number checked: its line ends, its rows,
    the values of its first row and that row's line (None without rows), and the first fault
    as (line, column or None, message), or None. Lines count from 1 within the block."""
    rows, width, first_row = 0, None, None
    for line, tokens in _text_rows_of(data):
        for column, token in enumerate(tokens, 1):
            if _number(token) is None:
                return data.count(b"\n"), rows, width, first_row, (line, column,
                                                                    _not_a_number(token))
        if width is None:
            width, first_row = len(tokens), line
        elif len(tokens) != width:
            return data.count(b"\n"), rows, width, first_row, (
                line, None, f"a row of {len(tokens)} values after rows of {width}")
        rows += 1
    return data.count(b"\n"), rows, width, first_row, None


def _where(path, line, column=None):
    return f"{path}:{line}" + (f":{column}" if column is not None else "")


def _text_rows(path, data, first_line, rows, columns):
    """The first `columns` values of the rows of a block whose first line is line first_line
    of the file, as float64."""
    out = np.empty((rows, columns), np.float64)
    for i, (line, tokens) in enumerate(_text_rows_of(data)):
        for column, token in enumerate(tokens[:columns], 1):
            value = _number(token)
            if value is None:  # the file was changed after it was checked
                raise ValueError(f"{_where(path, first_line + line - 1, column)}: "
                                 f"{_not_a_number(token)}")
            out[i, column - 1] = value
    return out


def _read_csv(path, block_bytes):
    """The rows of a text file as a dask array with known chunks, one chunk per block of
    whole lines. Every block is read twice: once now, to count and check its rows (so that a
    malformed file is refused before any evaluation), and once when its values are needed."""
    _, (blocks,) = read_bytes(path, delimiter=b"\n", blocksize=block_bytes, sample=False)
    shapes = dask.compute(*[dask.delayed(_text_shape)(b) for b in blocks])
    first_line, columns, firsts = 1, None, []
    for lines, rows, width, first_row, fault in shapes:
        if fault is not None:
            line, column, message = fault
            raise ValueError(f"{_where(path, first_line + line - 1, column)}: {message}")
        if rows and columns is not None and width != columns:
            raise ValueError(f"{_where(path, first_line + first_row - 1)}: a row of {width} "
                             f"values after rows of {columns}")
        if rows and columns is None:
            columns = width
        firsts.append(first_line)
        first_line += lines
    columns = columns or 0
    parts = [da.from_delayed(dask.delayed(_text_rows)(path, b, f, shape[1], columns),
                             (shape[1], columns), dtype=np.float64)
             for b, f, shape in zip(blocks, firsts, shapes)]
    return da.concatenate(parts) if parts else da.zeros((0, 0), chunks=(1, 1))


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


def read_rows(path, *, block_bytes=64 << 20):
    """The rows of a .npy file (a 2-D array of real numbers) or a CSV file (one row a line,
    values separated by commas or white space, blank lines and lines starting with # skipped,
    decimal numbers only) as a lazy float64 dask array of about block_bytes of the file per
    block. A CSV file is checked and its rows counted when this is called; a malformed one
    raises ValueError naming the file, line and column."""
    reader = _read_npy if _format(path) == ".npy" else _read_csv
    return reader(os.fspath(path), int(block_bytes))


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


def _write_npy(values, path):
    header = np.lib.format.open_memmap(path, mode="w+", dtype="<f8", shape=(len(values),))
    offset = header.offset
    del header
    da.store(values, _NpyValues(path, offset), lock=False)


def _value_lines(values):
    # repr gives the shortest text that reads back to the same double.
    return [repr(float(v)) for v in values]


def _write_csv(values, path):
    """One value a line. Each block is written to a part file of its own by the worker that
    computed it, then the parts are joined in row order."""
    parts_dir = f"{path}.parts-{uuid.uuid4().hex}"
    os.mkdir(parts_dir)
    try:
        blocks = values.to_delayed().ravel().tolist()
        parts = [os.path.join(parts_dir, f"{i:08d}.csv") for i in range(len(blocks))]
        if blocks:
            lines = db.from_delayed([dask.delayed(_value_lines)(b) for b in blocks])
            lines.to_textfiles(parts, last_endline=True)
        with open(path, "wb") as out:
            for part in parts:
                with open(part, "rb") as f:
                    shutil.copyfileobj(f, out)
    finally:
        shutil.rmtree(parts_dir, ignore_errors=True)


def write_values(values, path):
    """Writes a 1-D dask array to a .npy file or a CSV file (one value a line, in the shortest
    form that reads back to the same double) in row order, computing it block by block. The
    file appears whole or not at all: it is written under a temporary name first."""
    suffix = _format(path)
    path = os.fspath(path)
    partial = f"{path}.partial-{uuid.uuid4().hex}{suffix}"
    try:
        (_write_npy if suffix == ".npy" else _write_csv)(values, partial)
        os.replace(partial, path)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def evaluate_file(source, target, max_degree, alpha, x, p=(), q=(), *, threads=1,
                  rows_per_block=4096, block_bytes=64 << 20):
    """Evaluates the series for the rows of the file `source` (see read_rows; every row holds
    at least len(x) values, of which the first len(x) are used) and writes one value per row to
    `target` (.npy or .csv, see write_values), in row order. Rows are read lazily, so the file
    may be larger than memory; each block of rows_per_block rows is one call of the module.
    Returns the number of rows."""
    rows_per_block = operator.index(rows_per_block)
    if rows_per_block < 1:
        raise ValueError(f"rows_per_block must be at least 1, got {rows_per_block}")
    _format(target)
    # The series is checked before the file is read.
    n = np.shape(x)[0] if np.ndim(x) == 1 else 0
    _check_call(serix.evaluate, max_degree, alpha, x, n, np.float64, p, q, threads, {})
    Y = read_rows(source, block_bytes=block_bytes)
    if Y.shape[0] and Y.shape[1] < n:
        raise ValueError(f"{source}: rows of {Y.shape[1]} values, fewer than len(x) = {n}")
    Y = Y[:, :n] if Y.shape[0] else da.zeros((0, n), chunks=(1, max(n, 1)))
    values = evaluate(max_degree, alpha, x, Y.rechunk({0: rows_per_block}), p, q,
                      threads=threads)
    write_values(values, target)
    return Y.shape[0]
