"""The Python module against the C engine: same bits, shapes, dtypes, threads and errors."""
import doctest
import math
import pathlib
import re
import subprocess
import sys
import threading
import time

import numpy as np
import pytest


def bits(values):
    """Bit patterns of float64 values, so that comparisons are exact and NaN equals NaN."""
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64).tolist()


def random_rows(seed, rows, n, low=-1.0, high=2.0):
    return np.random.default_rng(seed).uniform(low, high, size=(rows, n))


# (id, max_degree, alpha, x, Y, p, q): one of each path of the engine, and some rows that
# overflow or vanish.
CASES = [
    ("one variable", 12, 2.0, [0.7], random_rows(1, 5, 1), [1.5], [3.0]),
    ("real matrices 3x3", 10, 2.0, [0.3, -0.2, 0.9], random_rows(2, 20, 3), [1.5], [3.0]),
    ("complex matrices 4x4", 9, 1.0, [0.1, 0.2, 0.3, 0.4], random_rows(3, 7, 4), [1.0, 2.5],
     [3.0, 0.5]),
    ("no parameters", 15, 0.5, [1.0, 2.0], random_rows(4, 6, 2), [], []),
    ("degree zero", 0, 2.0, [0.5, 1.5], random_rows(5, 3, 2), [2.0], []),
    ("vanishing coefficient", 12, 2.0, [0.2, 0.4, 0.6], np.ones((2, 3)), [-2.0], []),
    ("huge values capped", 40, 2.0, [300.0, 200.0], np.full((2, 2), 500.0), [1e200], []),
    ("negative alpha", 6, -0.7, [0.5, 0.25, 0.125], random_rows(6, 4, 3), [1.0], [2.0]),
]
CASE_IDS = [c[0] for c in CASES]


@pytest.mark.parametrize("case", CASES, ids=CASE_IDS)
def test_values_equal_the_c_engine_bit_for_bit(serix, c_engine, case):
    _, max_degree, alpha, x, Y, p, q = case
    assert bits(serix.evaluate(max_degree, alpha, x, Y, p, q)) == bits(
        c_engine(max_degree, alpha, x, Y, p, q))


@pytest.mark.parametrize("case", CASES, ids=CASE_IDS)
def test_degree_sums_added_in_increasing_degree_give_the_value(serix, case):
    _, max_degree, alpha, x, Y, p, q = case
    d = serix.degrees(max_degree, alpha, x, Y, p, q)
    assert d.shape == (len(Y), max_degree + 1)
    sums = []
    for row in d:
        s = 0.0
        for term in row:
            s = float(term) + s
        sums.append(s)
    assert bits(sums) == bits(serix.evaluate(max_degree, alpha, x, Y, p, q))


@pytest.mark.parametrize("function", ["evaluate", "degrees"])
def test_thread_count_changes_no_bit(serix, function):
    x, Y = [0.3, 0.1, 0.6], random_rows(7, 23, 3)
    f = getattr(serix, function)
    one = f(14, 2.0, x, Y, [1.5], [3.0], threads=1)
    # 2 and 7 split the rows unevenly; 64 asks for more threads than there are rows.
    for threads in (2, 7, 23, 64):
        assert bits(f(14, 2.0, x, Y, [1.5], [3.0], threads=threads)) == bits(one), threads


def test_degrees_is_the_older_name_of_degree_sums(serix):
    assert serix.degrees is serix.degree_sums
    Y = random_rows(9, 4, 3)
    assert bits(serix.degree_sums(7, 2.0, [0.3, 0.2, 0.1], Y, [1.5], [3.0])) == bits(
        serix.degrees(7, 2.0, [0.3, 0.2, 0.1], Y, [1.5], [3.0]))


def test_series_of_exponential_with_a_row_of_ones(serix):
    # Without parameters sum_k C_k(X) C_k(I) / (|k|! C_k(I)) = etr(X), so the value is exp(-sum x).
    x = [0.25, 0.5, 0.125]
    v = serix.evaluate(40, 2.0, x, [1.0, 1.0, 1.0])
    assert v[0] == pytest.approx(math.exp(-sum(x)), rel=1e-14)


def test_docstring_examples_hold(serix):
    failures, tried = doctest.testmod(serix, verbose=False)
    assert tried > 0 and failures == 0


class TestShapesAndTypes:
    def test_one_value_per_row_as_float64(self, serix):
        v = serix.evaluate(5, 2.0, [0.1, 0.2], np.ones((4, 2)))
        assert v.shape == (4,) and v.dtype == np.float64

    def test_a_one_dimensional_y_is_one_row(self, serix):
        v = serix.evaluate(5, 2.0, [0.1, 0.2], [1.0, 3.0])
        assert v.shape == (1,)
        assert bits(v) == bits(serix.evaluate(5, 2.0, [0.1, 0.2], [[1.0, 3.0]]))
        assert serix.degrees(5, 2.0, [0.1, 0.2], [1.0, 3.0]).shape == (1, 6)

    def test_no_rows_give_empty_results(self, serix):
        empty = np.zeros((0, 3))
        assert serix.evaluate(5, 2.0, [0.1, 0.2, 0.3], empty).shape == (0,)
        assert serix.degrees(5, 2.0, [0.1, 0.2, 0.3], empty).shape == (0, 6)

    def test_any_array_like_of_numbers_is_accepted(self, serix):
        Y = random_rows(8, 6, 4)
        x = np.array([0.5, 0.25, 0.125, 0.0625])
        expected = bits(serix.evaluate(8, 2.0, x, Y, [1.5], [3.0]))
        big = np.zeros((6, 8))
        big[:, ::2] = Y
        variants = {
            "lists": (x.tolist(), Y.tolist(), [1.5], [3.0]),
            "tuples": (tuple(x), tuple(map(tuple, Y)), (1.5,), (3.0,)),
            "single numbers as parameters": (x, Y, 1.5, 3.0),
            "Fortran order": (x, np.asfortranarray(Y), [1.5], [3.0]),
            "strided view": (x, big[:, ::2], [1.5], [3.0]),
            "integer parameters": (x, Y, np.array([1.5]), np.array([3], dtype=np.int32)),
        }
        for name, (xv, Yv, p, q) in variants.items():
            assert bits(serix.evaluate(8, 2.0, xv, Yv, p, q)) == expected, name

    def test_integers_and_float32_are_converted_to_float64(self, serix):
        Y32 = random_rows(9, 3, 2).astype(np.float32)
        assert bits(serix.evaluate(6, 2.0, [1, 2], Y32)) == bits(
            serix.evaluate(6, 2.0, [1.0, 2.0], Y32.astype(np.float64)))

    def test_degree_may_be_a_whole_float_or_numpy_integer(self, serix):
        ref = bits(serix.evaluate(7, 2.0, [0.3], [2.0]))
        for degree in (7.0, np.int64(7), np.float64(7.0)):
            assert bits(serix.evaluate(degree, 2.0, [0.3], [2.0])) == ref

    def test_inputs_are_not_changed(self, serix):
        x, Y, p = np.array([0.3, 0.4]), random_rows(10, 3, 2), np.array([1.5])
        copies = x.copy(), Y.copy(), p.copy()
        serix.degrees(6, 2.0, x, Y, p, threads=2)
        for a, b in zip((x, Y, p), copies):
            assert bits(a.ravel()) == bits(b.ravel())


GOOD = dict(max_degree=5, alpha=2.0, x=[0.1, 0.2, 0.3], Y=np.ones((2, 3)), p=(), q=(), threads=1)

# (id, the arguments that differ from GOOD, the exception, a piece of the message). By numpy's
# convention an argument of the wrong type raises TypeError, a value outside the data model
# ValueError.
BAD_INPUTS = [
    ("negative degree", dict(max_degree=-1), ValueError, "max_degree must be 0 or more"),
    ("NaN degree", dict(max_degree=float("nan")), ValueError,
     "max_degree must be a whole number, got nan"),
    ("fractional degree", dict(max_degree=2.5), ValueError, "whole number"),
    ("infinite degree", dict(max_degree=float("inf")), ValueError,
     "max_degree must be at most 2147483645, got inf"),
    ("degree beyond int", dict(max_degree=2**31), ValueError,
     "max_degree must be at most 2147483645, got 2147483648"),
    ("degree beyond 64 bits", dict(max_degree=10**30), ValueError,
     "max_degree must be at most 2147483645, got 10000"),
    ("degree below 64 bits", dict(max_degree=-10**30), ValueError, "max_degree must be 0 or more"),
    # Python counts a bool among the integers; as a degree it is a mistake, as everywhere else.
    ("degree a bool", dict(max_degree=True), TypeError, "max_degree must be a whole number, got bool"),
    ("degree not a number", dict(max_degree="5"), TypeError, "max_degree must be a real number"),
    ("degree None", dict(max_degree=None), TypeError, "max_degree must be a real number"),
    ("alpha not a number", dict(alpha=None), TypeError, "alpha must be a real number"),
    ("alpha as text", dict(alpha="2"), TypeError, "alpha must be a real number"),
    ("alpha NaN", dict(alpha=float("nan")), ValueError, "alpha must be finite"),
    ("alpha infinite", dict(alpha=-float("inf")), ValueError, "alpha must be finite"),
    ("alpha beyond a double", dict(alpha=10**400), ValueError, "alpha is too large"),
    ("zero threads", dict(threads=0), ValueError, "threads must be at least 1"),
    ("negative threads", dict(threads=-3), ValueError, "threads must be at least 1"),
    ("fractional threads", dict(threads=1.5), TypeError, "threads must be an integer"),
    ("threads as text", dict(threads="2"), TypeError, "threads must be an integer"),
    ("x a matrix", dict(x=[[0.1, 0.2, 0.3]]), ValueError, "x must be a 1-D array"),
    ("x empty", dict(x=[], Y=np.ones((2, 0))), ValueError, "at least one eigenvalue"),
    ("x a scalar", dict(x=0.1), ValueError, "x must be a 1-D array"),
    ("x complex", dict(x=[0.1j, 0.2, 0.3]), TypeError, "x must hold real numbers"),
    ("x text", dict(x=["a", "b", "c"]), TypeError, "x must hold real numbers"),
    ("x None", dict(x=None), TypeError, "x must hold real numbers"),
    ("x dates", dict(x=np.array(["2020-01-01"] * 3, dtype="datetime64[D]")), TypeError,
     "x must hold real numbers"),
    ("Y too few columns", dict(Y=np.ones((2, 2))), ValueError,
     "each row of Y must hold 3 values, one for each eigenvalue of x, got 2 columns"),
    ("Y too many columns", dict(Y=np.ones((2, 4))), ValueError,
     "each row of Y must hold 3 values, one for each eigenvalue of x, got 4 columns"),
    ("Y one row too short", dict(Y=[1.0, 1.0]), ValueError, "got 2 columns"),
    ("Y three-dimensional", dict(Y=np.ones((2, 3, 1))), ValueError, "Y must be a 2-D array"),
    ("Y ragged", dict(Y=[[1.0, 1.0, 1.0], [1.0]]), ValueError, "Y is not an array of numbers"),
    ("Y a scalar", dict(Y=1.0), ValueError, "Y must be a 2-D array"),
    ("Y a dict", dict(Y={"a": 1}), TypeError, "Y must hold real numbers"),
    ("Y records", dict(Y=np.zeros((2, 3), dtype=[("v", "f8")])), TypeError,
     "Y must hold real numbers"),
    ("p a matrix", dict(p=[[1.0], [2.0]]), ValueError, "p must be a 1-D list"),
    ("q objects", dict(q=[object()]), TypeError, "q must hold real numbers"),
]


@pytest.mark.parametrize("function", ["evaluate", "degree_sums", "degrees", "evaluate_extended"])
@pytest.mark.parametrize("bad,error,message", [c[1:] for c in BAD_INPUTS],
                         ids=[c[0] for c in BAD_INPUTS])
def test_bad_input_raises_the_error_of_its_kind_saying_what_is_wrong(serix, function, bad, error,
                                                                      message):
    with pytest.raises(error) as raised:
        getattr(serix, function)(**{**GOOD, **bad})
    assert type(raised.value) is error
    assert message in str(raised.value)


class TestWorkingStorage:
    def test_sizes_beyond_the_engine_are_refused(self, serix):
        # The directory of all partitions of up to 10^5 with 2 parts does not fit in an int.
        with pytest.raises(ValueError, match="more working storage than the engine can address"):
            serix.evaluate(100_000, 2.0, [0.1, 0.2, 0.3], [1.0, 1.0, 1.0])

    def test_more_than_the_budget_is_refused_naming_the_bytes(self, serix):
        # 10^6 rows x 10^5 degrees of accumulators are 800 GB; the rows themselves are small.
        Y = np.broadcast_to(np.ones(1), (1_000_000, 1))
        with pytest.raises(MemoryError, match=r"needs at least [\d.]+ [KMGTPE]iB of working "
                                              r"storage, more than the budget of [\d.]+ "
                                              r"[KMGTPE]?i?B \(.+\)$"):
            serix.degree_sums(100_000, 2.0, [0.1], Y)

    @pytest.mark.parametrize("memory", [64 << 20, "64M", "65536K", 0.5, "0.5"])
    def test_a_budget_changes_no_value(self, serix, memory):
        x, Y = [0.3, 0.2, 0.1, 0.25], np.random.default_rng(5).uniform(0, 1, (40, 4))
        free = serix.evaluate(18, 2.0, x, Y, p=[1.5], q=[3.0])
        bounded = serix.evaluate(18, 2.0, x, Y, p=[1.5], q=[3.0], memory=memory)
        assert free.tobytes() == bounded.tobytes()

    def test_a_budget_below_the_smallest_way_is_a_memory_error(self, serix):
        with pytest.raises(MemoryError, match=r"more than the budget of 1000 B \(memory=1000\)"):
            serix.evaluate(10, 2.0, [0.5, 0.25], [[1.0, 1.0]], memory=1000)

    @pytest.mark.parametrize("memory,error", [
        (0, ValueError), (-5, ValueError), (1.5, ValueError), (0.0, ValueError),
        ("lots", ValueError), ("5 M", ValueError), (True, TypeError), ([1], TypeError)])
    def test_bad_budgets_are_refused(self, serix, memory, error):
        with pytest.raises(error, match="memory"):
            serix.evaluate(5, 2.0, [0.5], [[1.0]], memory=memory)

    def test_a_refused_allocation_is_a_memory_error_naming_the_bytes(self, serix):
        # Under an address-space limit of 1 GB the per-degree sums of 5000 rows to degree 29999
        # (about 1.2 GB) cannot be allocated; that must become a MemoryError naming the bytes,
        # not a crash. The values of the same rows need no per-degree sums kept, only a block
        # of rows at a time, so they fit.
        script = "\n".join([
            "import resource, sys, numpy as np",
            f"sys.path.insert(0, {str(pathlib.Path(serix.__file__).parent.parent)!r})",
            "import serix",
            "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))",
            "print(len(serix.evaluate(29_999, 2.0, [0.1], np.ones((5_000, 1)))))",
            "try:",
            "    serix.degrees(29_999, 2.0, [0.1], np.ones((5_000, 1)))",
            "except MemoryError as e:",
            "    print(e)",
        ])
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                             timeout=120)
        assert out.returncode == 0, out.stderr
        assert out.stdout.startswith("5000\n"), out.stdout
        needed = re.search(r"needs ([\d.]+) GiB of working storage, which could not be allocated",
                           out.stdout)
        assert needed and float(needed.group(1)) * 2**30 > 5_000 * 30_000 * 8, out.stdout


def test_the_gil_is_released_while_the_series_is_summed(serix):
    # While one thread sums a long series (a few tenths of a second), the main thread keeps
    # running Python code: it must have run in the middle half of the call. With the GIL held,
    # nothing else runs between entering and leaving the call.
    x, Y = [0.1, 0.2, 0.3, 0.4], np.ones((200, 4))
    span = []

    def work():
        start = time.perf_counter()
        serix.evaluate(35, 2.0, x, Y)
        span.extend([start, time.perf_counter()])

    worker = threading.Thread(target=work)
    seen = []
    worker.start()
    while worker.is_alive():
        seen.append(time.perf_counter())
    worker.join()
    start, end = span
    quarter = (end - start) / 4
    assert any(start + quarter < t < end - quarter for t in seen)


class TestPlan:
    @pytest.mark.parametrize("case", CASES, ids=CASE_IDS)
    def test_a_plan_gives_the_bits_of_the_functions(self, serix, case):
        _, max_degree, alpha, x, Y, p, q = case
        plan = serix.Plan(max_degree, alpha, p, q, n=len(x))
        assert bits(plan.evaluate(x, Y)) == bits(serix.evaluate(max_degree, alpha, x, Y, p, q))
        assert bits(plan.degree_sums(x, Y, threads=3).ravel()) == bits(
            serix.degrees(max_degree, alpha, x, Y, p, q).ravel())

    def test_one_plan_serves_many_x_and_threads_at_once(self, serix):
        # Calls must not leave anything in the plan: each x, evaluated by eight threads sharing
        # one plan, gives what a fresh call gives.
        plan = serix.Plan(16, 2.0, [1.5], [3.0], n=3)
        xs = [random_rows(20 + k, 1, 3)[0] for k in range(8)]
        Y = random_rows(11, 50, 3)
        expected = [bits(serix.evaluate(16, 2.0, x, Y, [1.5], [3.0])) for x in xs]
        got = [None] * len(xs)

        def work(k):
            got[k] = bits(plan.evaluate(xs[k], Y, threads=2))

        workers = [threading.Thread(target=work, args=(k,)) for k in range(len(xs))]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        assert got == expected

    def test_the_plan_keeps_its_own_copy_of_the_parameters(self, serix):
        p = np.array([1.5])
        plan = serix.Plan(8, 2.0, p, n=2)
        p[0] = 7.0
        x, Y = [0.3, 0.6], random_rows(12, 5, 2)
        assert plan.p == (1.5,) and plan.q == ()
        assert bits(plan.evaluate(x, Y)) == bits(serix.evaluate(8, 2.0, x, Y, [1.5]))

    # (id, constructor or call, exception, a piece of the message)
    BAD = [
        ("n zero", lambda s: s.Plan(5, 2.0, n=0), ValueError, "n must be at least 1"),
        ("n too large", lambda s: s.Plan(5, 2.0, n=2**40), ValueError, "n is too large"),
        ("n fractional", lambda s: s.Plan(5, 2.0, n=1.5), TypeError, "n must be an integer"),
        ("n a bool", lambda s: s.Plan(5, 2.0, n=True), TypeError, "n must be an integer"),
        ("n missing", lambda s: s.Plan(5, 2.0), TypeError, "n"),
        ("bad degree", lambda s: s.Plan(-1, 2.0, n=2), ValueError, "max_degree must be 0 or more"),
        ("bad parameters", lambda s: s.Plan(5, 2.0, [[1.0]], n=2), ValueError, "p must be a 1-D"),
        ("series too large", lambda s: s.Plan(100_000, 2.0, n=3), ValueError,
         "more working storage than the engine can address"),
        ("x of another n", lambda s: s.Plan(5, 2.0, n=3).evaluate([0.1, 0.2], np.ones((2, 2))),
         ValueError, "this plan is for n = 3 eigenvalues, but x has 2"),
        ("Y of another width", lambda s: s.Plan(5, 2.0, n=2).degree_sums([0.1, 0.2], np.ones(3)),
         ValueError, "got 3 columns"),
        ("zero threads", lambda s: s.Plan(5, 2.0, n=1).evaluate([0.1], [1.0], threads=0),
         ValueError, "threads must be at least 1"),
    ]

    @pytest.mark.parametrize("call,error,message", [c[1:] for c in BAD], ids=[c[0] for c in BAD])
    def test_bad_arguments_raise_and_say_what_is_wrong(self, serix, call, error, message):
        with pytest.raises(error, match=re.escape(message)):
            call(serix)
