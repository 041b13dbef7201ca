"""Values a user can trust: RangeWarning on the standard evaluation, and evaluate_extended.

References are the truncated series itself, summed with mpmath at 60 digits: with one variable
and no parameters the value is exp(-2x) sum_{k <= max} (x y)^k / k!.
"""
import math
import re
import threading
import warnings

import mpmath
import numpy as np
import pytest


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64).tolist()


def truncated_exponential(max_degree, x, y):
    """exp(-2x) sum_{k <= max_degree} (x y)^k / k! at 60 digits, as an mpf."""
    with mpmath.workdps(60):
        c = mpmath.mpf(x) * mpmath.mpf(y)
        term, total = mpmath.mpf(1), mpmath.mpf(1)
        for k in range(1, max_degree + 1):
            term *= c / k
            total += term
        return mpmath.exp(-2 * mpmath.mpf(x)) * total


def sum_by_degree(sums):
    total = 0.0
    for s in sums:
        total = float(s) + total
    return total


class TestRangeWarning:
    def test_is_a_runtime_warning(self, serix):
        assert issubclass(serix.RangeWarning, RuntimeWarning)

    # x = 30, y = 5, max 144: a product beyond 1e308 is capped; y = 1 stays in range.
    @pytest.mark.parametrize("function", ["evaluate", "degrees"])
    def test_names_the_rows_and_keeps_the_values(self, serix, c_engine, function):
        Y = [[1.0], [5.0], [0.2], [5.0]]
        with pytest.warns(serix.RangeWarning) as caught:
            got = getattr(serix, function)(144, 2.0, [30.0], Y)
        assert len(caught) == 1
        message = str(caught[0].message)
        assert "2 of 4 rows left the range of doubles" in message
        assert "rows 1 and 3" in message and "evaluate_extended" in message
        if function == "degrees":
            got = [sum_by_degree(row) for row in got]
        assert bits(got) == bits(c_engine(144, 2.0, [30.0], Y))

    def test_silent_in_range(self, serix):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            serix.evaluate(30, 2.0, [0.3, 0.2], np.ones((5, 2)), [1.5], [3.0])
            serix.degrees(30, 2.0, [0.3, 0.2], np.ones((5, 2)), [1.5], [3.0])

    # alpha < 0: the terms of a degree cancel, every degree sum stays positive. The value keeps
    # its bits (6598.710653003176, the series being 6598.1632678006867) and the warning names
    # the digit request as the remedy; a row that keeps its digits is not named.
    def test_names_rows_that_lost_digits_to_cancellation(self, serix, c_engine):
        x, Y, p, q = [0.4] * 4, [[1.3] * 4, [0.2] * 4], [2.5, 1.25], [0.3]
        with pytest.warns(serix.RangeWarning) as caught:
            got = serix.evaluate(14, -0.45, x, Y, p, q)
        message = str(caught[0].message)
        assert "1 of 2 rows lost digits" in message and "row 0;" in message
        assert "asked for digits" in message
        assert bits(got) == bits(c_engine(14, -0.45, x, Y, p, q))
        right = serix.evaluate_extended(14, -0.45, x, Y, p, q, digits=14)
        assert abs(right.value[0] - 6598.1632678006867) < 1e-9

    def test_as_an_error_when_filtered_so(self, serix):
        with warnings.catch_warnings():
            warnings.simplefilter("error", serix.RangeWarning)
            with pytest.raises(serix.RangeWarning, match="1 of 1 rows"):
                serix.evaluate(144, 2.0, [30.0], [5.0])

    def test_many_rows_are_named_up_to_five_then_counted(self, serix):
        with pytest.warns(serix.RangeWarning, match=r"rows 0, 1, 2, 3, 4 and 7 more;"):
            serix.evaluate(144, 2.0, [30.0], np.full((12, 1), 5.0))

    # Each way of leaving the range is named.
    @pytest.mark.parametrize("args,phrase", [
        ((6, 2.0, [0.5], [1.0], (), [0.0]), "a pole of the denominator parameters"),
        ((150, 2.0, [373.0], [100 / 373]), "prefactor exp(-2 sum x) underflowed"),
        ((144, 2.0, [30.0], [5.0]), "capped at 1e308"),
        ((14, -0.45, [0.4] * 4, [[1.3] * 4], [2.5, 1.25], [0.3]), "lost to cancellation"),
    ], ids=["pole", "prefactor", "capped", "cancellation"])
    def test_says_what_happened(self, serix, args, phrase):
        with pytest.warns(serix.RangeWarning, match=phrase.replace("(", r"\(").replace(")", r"\)")):
            serix.evaluate(*args)


class TestEvaluateExtended:
    def test_one_entry_per_row_in_each_array(self, serix):
        r = serix.evaluate_extended(10, 2.0, [0.3, 0.2], np.ones((4, 2)), [1.5], [3.0])
        assert len(r) == 4
        for name, dtype in [("value", np.float64), ("log_abs", np.float64), ("sign", np.float64),
                            ("error", np.float64), ("degree", np.int64), ("converged", np.bool_),
                            ("log_error", np.float64), ("rounding_limited", np.bool_)]:
            a = getattr(r, name)
            assert isinstance(a, np.ndarray) and a.shape == (4,) and a.dtype == dtype, name
        empty = serix.evaluate_extended(10, 2.0, [0.3, 0.2], np.zeros((0, 2)))
        assert len(empty) == 0 and empty.value.shape == (0,)

    def test_agrees_with_evaluate_in_range(self, serix):
        rng = np.random.default_rng(11)
        x, Y = [0.4, 0.3, 0.1], rng.uniform(0.1, 2.0, (30, 3))
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            standard = serix.evaluate(14, 2.0, x, Y, [1.5], [3.0])
        r = serix.evaluate_extended(14, 2.0, x, Y, [1.5], [3.0])
        np.testing.assert_allclose(r.value, standard, rtol=1e-13)
        np.testing.assert_allclose(r.log_abs, np.log(standard), rtol=1e-13, atol=1e-15)
        assert np.all(r.sign == 1.0) and np.all(r.degree == 14)

    # Cases where the standard evaluation is wrong, the extended one is the series
    # to 1e-13; beyond the range of a double, through log_abs.
    @pytest.mark.parametrize("max_degree,x,y", [
        (144, 30.0, 5.0),        # a capped product: standard prints 1.18e63
        (167, 80.0, 1.0),        # standard 1.58e17, the series 1.8e-35
        (300, 60.0, 1.0),        # standard 4.9e-08, the series 8.76e-27
        (150, 373.0, 100 / 373),  # the prefactor underflows: standard 0
        (1100, 1.0, 800.0),      # exp(798): beyond doubles
        (400, 0.1, 0.1),         # coefficients underflow long before degree 400
    ])
    def test_is_the_truncated_series(self, serix, max_degree, x, y):
        exact = truncated_exponential(max_degree, x, y)
        r = serix.evaluate_extended(max_degree, 2.0, [x], [[y]])
        assert r.sign[0] == 1.0
        assert abs(r.log_abs[0] - float(mpmath.log(exact))) <= 1e-13 * max(1.0, abs(r.log_abs[0]))
        if 1e-300 < exact < 1e300:
            assert abs(r.value[0] - float(exact)) <= 1e-13 * float(exact)
        else:
            assert r.value[0] in (0.0, math.inf)

    def test_error_estimate_is_honest_where_the_series_cancels(self, serix):
        # y < 0: the terms alternate and about 0.87 |x y| digits cancel.
        for x, y in [(10.0, -1.0), (5.0, -2.0), (3.0, -4.0), (8.0, -2.5)]:
            exact = truncated_exponential(80, x, y)
            r = serix.evaluate_extended(80, 2.0, [x], [[y]])
            actual = abs(r.value[0] - float(exact))
            assert actual <= 10 * r.error[0], (x, y, actual, r.error[0])

    def test_tolerance_stops_each_row_where_it_has_converged(self, serix):
        # x y = 1, 4 and 9: the terms (x y)^k / k! fall below 1e-12 of exp(x y) at degrees that
        # grow with x y; the value is within the tolerance of the full sum.
        Y = [[2.0], [8.0], [18.0]]
        r = serix.evaluate_extended(100, 2.0, [0.5], Y, tol=1e-12)
        assert np.all(r.converged)
        assert r.degree[0] < r.degree[1] < r.degree[2] < 100
        for i, (y,) in enumerate(Y):
            exact = float(truncated_exponential(100, 0.5, y))
            assert abs(r.value[i] - exact) <= 1e-12 * exact
            # The first degree at which the rest of the series is below the tolerance.
            d = int(r.degree[i])
            assert float(truncated_exponential(100, 0.5, y) - truncated_exponential(d, 0.5, y)) \
                <= 1e-11 * exact
        full = serix.evaluate_extended(100, 2.0, [0.5], Y)
        assert np.all(full.degree == 100)
        short = serix.evaluate_extended(5, 2.0, [0.5], Y, tol=1e-12)
        assert not np.any(short.converged) and np.all(short.degree == 5)

    def test_pole_raises_value_error_naming_the_rows(self, serix):
        with pytest.raises(ValueError, match="no value at rows 0 and 1"):
            serix.evaluate_extended(6, 2.0, [0.5], [[1.0], [2.0]], q=[0.0])

    def test_thread_count_changes_no_bit(self, serix):
        x, Y = [0.3, 0.1, 0.6], np.random.default_rng(3).uniform(-1, 2, (41, 3))
        one = serix.evaluate_extended(12, 2.0, x, Y, [1.5], [3.0], tol=1e-9)
        for threads in (2, 5, 64):
            other = serix.evaluate_extended(12, 2.0, x, Y, [1.5], [3.0], tol=1e-9, threads=threads)
            for name in ("value", "log_abs", "sign", "error", "degree", "converged"):
                assert getattr(other, name).tolist() == getattr(one, name).tolist(), (threads, name)

    @pytest.mark.parametrize("tol,error", [
        (-1e-3, ValueError), (float("nan"), ValueError), (float("inf"), ValueError),
        ("1e-3", TypeError), ([1e-3], TypeError), (True, TypeError),
    ])
    def test_bad_tolerance(self, serix, tol, error):
        with pytest.raises(error, match="tol"):
            serix.evaluate_extended(5, 2.0, [0.5], [1.0], tol=tol)

    # (args, keywords, converged, rounding_limited): e^-1150, whose error (e^-881) is below the
    # doubles and above the value; a centred row whose degree-1 sum vanishes; a long positive sum
    # whose rounding exceeds a tolerance of 1e-15, which digits=15 mends.
    HONEST = [
        ((1000, 2.0, [500.0], [[-0.3]]), {}, False, True),
        ((60, 1.0, [0.5, 0.3, 0.1], [[1.0, -0.5, -0.5]]), {"tol": 1e-13}, True, False),
        ((30000, 2.0, [12.386698750987403], [[40.365880373101234]]), {"tol": 1e-15}, False, True),
        ((30000, 2.0, [12.386698750987403], [[40.365880373101234]]), {"tol": 1e-17, "digits": 15},
         True, False),
    ]

    @pytest.mark.parametrize("args,keywords,converged,limited", HONEST)
    def test_error_and_convergence_are_honest(self, serix, args, keywords, converged, limited):
        r = serix.evaluate_extended(*args, **keywords)
        assert bool(r.converged[0]) == converged and bool(r.rounding_limited[0]) == limited
        if r.error[0] > 0:
            assert r.log_error[0] == pytest.approx(math.log(r.error[0]), rel=1e-12)
        if converged:
            assert r.log_error[0] - r.log_abs[0] < math.log(keywords["tol"] if "digits" not in keywords
                                                            else 1e-15)
        else:
            assert r.log_error[0] - r.log_abs[0] > math.log(keywords.get("tol", 1e-12))

    def test_memory_is_the_budget_of_the_call(self, serix):
        args = (30, 2.0, [0.3, 0.2], np.ones((3, 2)), [1.5], [3.0])
        assert fields(serix.evaluate_extended(*args, memory="64M")) == \
            fields(serix.evaluate_extended(*args))
        with pytest.raises(MemoryError, match=r"budget of 10 B \(memory=10\)"):
            serix.evaluate_extended(*args, memory=10)
        with pytest.raises(ValueError, match="memory"):
            serix.evaluate_extended(*args, memory="lots")

    def test_tolerance_and_threads_are_keywords(self, serix):
        with pytest.raises(TypeError):
            serix.evaluate_extended(5, 2.0, [0.5], [1.0], (), (), 1e-3)


FIELDS = ("value", "log_abs", "sign", "error", "degree", "converged", "log_error",
          "rounding_limited")


def fields(result):
    """Every array of an ExtendedResult, with its dtype and the bits of its entries."""
    out = {}
    for name in FIELDS:
        a = getattr(result, name)
        out[name] = (a.dtype.str, a.shape,
                     bits(a) if a.dtype == np.float64 else a.tolist())
    return out


def raised(call):
    with pytest.raises(Exception) as caught:
        call()
    return type(caught.value), str(caught.value)


class TestPlanEvaluateExtended:
    """Plan.evaluate_extended against serix.evaluate_extended for the same series."""

    # (id, max_degree, alpha, p, q, x, Y, keywords)
    SERIES = [
        ("beyond doubles, tol", 1100, 2.0, (), (), [1.0], [[800.0], [1.0]], {"tol": 1e-13}),
        ("capped and underflowing rows", 300, 2.0, (), (), [60.0],
         [[1.0], [0.001], [5.0]], {}),
        ("real matrices with parameters", 14, 2.0, [1.5], [3.0], [0.4, 0.3, 0.1],
         np.random.default_rng(11).uniform(-1.0, 2.0, (30, 3)), {}),
        ("complex matrices, tol, threads", 40, 1.0, [0.5, 2.0], [1.5], [0.5, 0.2],
         np.random.default_rng(12).uniform(0.0, 3.0, (17, 2)), {"tol": 1e-10, "threads": 3}),
        ("negative alpha", 12, -1.5, [1.5], [3.0], [0.3, 0.1],
         np.random.default_rng(13).uniform(-1.0, 1.0, (6, 2)), {}),
        ("digits where the terms cancel", 100, 2.0, (), (), [10.0],
         [[-1.0], [-2.0], [0.5]], {"digits": 15}),
        ("digits in several variables", 30, 2.0, [1.5], [3.0], [2.0, 1.5, 1.0],
         [[-2.0, -2.0, -2.0], [0.5, 0.25, 0.1]], {"digits": 12, "threads": 2}),
        ("no rows", 10, 2.0, (), (), [0.3, 0.2], np.zeros((0, 2)), {}),
    ]

    @pytest.mark.parametrize("max_degree,alpha,p,q,x,Y,keywords", [c[1:] for c in SERIES],
                             ids=[c[0] for c in SERIES])
    def test_gives_the_arrays_of_the_function_bit_for_bit(self, serix, max_degree, alpha, p, q,
                                                         x, Y, keywords):
        plan = serix.Plan(max_degree, alpha, p, q, n=len(x))
        got = plan.evaluate_extended(x, Y, **keywords)
        want = serix.evaluate_extended(max_degree, alpha, x, Y, p, q, **keywords)
        assert fields(got) == fields(want)
        # A second call on the same plan is not changed by the first.
        assert fields(plan.evaluate_extended(x, Y, **keywords)) == fields(want)

    def test_a_row_beyond_doubles_has_its_logarithm(self, serix):
        # exp(-2) sum_k 800^k / k! is exp(798) to far below rounding: only log_abs holds it.
        r = serix.Plan(1100, 2.0, n=1).evaluate_extended([1.0], [[800.0]])
        assert r.value[0] == math.inf and r.sign[0] == 1.0
        assert abs(r.log_abs[0] - 798.0) <= 1e-13 * 798.0

    # (id, plan (max_degree, alpha, p, q, n), x, Y, keywords): calls the function refuses; the
    # method must refuse them with the same exception and message.
    BAD = [
        ("pole", (6, 2.0, (), [0.0], 1), [0.5], [[1.0], [2.0]], {}),
        ("pole, more rows", (4, 2.0, (), [-1.0], 1), [0.5], [[1.0], [0.0], [2.0]], {}),
        ("negative tol", (5, 2.0, (), (), 1), [0.5], [1.0], {"tol": -1e-3}),
        ("NaN tol", (5, 2.0, (), (), 1), [0.5], [1.0], {"tol": float("nan")}),
        ("text tol", (5, 2.0, (), (), 1), [0.5], [1.0], {"tol": "1e-3"}),
        ("bool tol", (5, 2.0, (), (), 1), [0.5], [1.0], {"tol": True}),
        ("digits too many", (5, 2.0, (), (), 1), [0.5], [1.0], {"digits": 16}),
        ("fractional digits", (5, 2.0, (), (), 1), [0.5], [1.0], {"digits": 1.5}),
        ("zero threads", (5, 2.0, (), (), 1), [0.5], [1.0], {"threads": 0}),
        ("text threads", (5, 2.0, (), (), 1), [0.5], [1.0], {"threads": "2"}),
        ("text x", (5, 2.0, (), (), 1), ["a"], [1.0], {}),
        ("complex Y", (5, 2.0, (), (), 2), [0.5, 0.1], np.ones((2, 2), complex), {}),
        ("Y of another width", (5, 2.0, (), (), 2), [0.5, 0.1], np.ones((2, 3)), {}),
        ("3-D Y", (5, 2.0, (), (), 2), [0.5, 0.1], np.ones((2, 2, 2)), {}),
        # 10^6 rows on as many threads: hundreds of GB of working storage.
        ("more storage than the machine", (40, 2.0, (), (), 6), [0.1] * 6,
         np.broadcast_to(np.ones(6), (1_000_000, 6)), {"threads": 1_000_000}),
    ]

    @pytest.mark.parametrize("series,x,Y,keywords", [c[1:] for c in BAD],
                             ids=[c[0] for c in BAD])
    def test_refuses_what_the_function_refuses_alike(self, serix, series, x, Y, keywords):
        max_degree, alpha, p, q, n = series
        plan = serix.Plan(max_degree, alpha, p, q, n=n)
        want_type, want = raised(
            lambda: serix.evaluate_extended(max_degree, alpha, x, Y, p, q, **keywords))
        got_type, got = raised(lambda: plan.evaluate_extended(x, Y, **keywords))
        assert want_type in (TypeError, ValueError, MemoryError)
        assert got_type is want_type
        assert got == want.replace("serix.evaluate_extended", "serix.Plan.evaluate_extended")

    def test_pole_names_the_rows(self, serix):
        # (-1)_k vanishes from k = 2 on: every coefficient beyond degree 1 divides by zero.
        plan = serix.Plan(4, 2.0, (), [-1.0], n=1)
        with pytest.raises(ValueError, match=r"^serix\.Plan\.evaluate_extended: the series has "
                                             r"no value at rows 0, 1 and 2: .*pole"):
            plan.evaluate_extended([0.5], [[1.0], [0.0], [2.0]])
        # Without such a denominator the same rows have values.
        assert np.all(np.isfinite(serix.Plan(4, 2.0, (), [1.0], n=1).evaluate_extended(
            [0.5], [[1.0], [0.0], [2.0]]).value))

    @pytest.mark.parametrize("call,error,message", [
        (lambda p: p.evaluate_extended([0.1, 0.2], np.ones((2, 2))), ValueError,
         "this plan is for n = 3 eigenvalues, but x has 2"),
        (lambda p: p.evaluate_extended([0.1, 0.2, 0.3], np.ones((1, 3)), 1e-3), TypeError,
         "takes 3 positional arguments but 4 were given"),
    ], ids=["x of another n", "tol positional"])
    def test_what_only_a_plan_refuses(self, serix, call, error, message):
        with pytest.raises(error, match=re.escape(message)):
            call(serix.Plan(5, 2.0, n=3))

    def test_thread_count_changes_no_bit(self, serix):
        # Rows in range, rows that cancel (evaluated again at higher precision for digits=12)
        # and a row beyond doubles, shared among ever more threads.
        rng = np.random.default_rng(4)
        Y = np.vstack([rng.uniform(-1.0, 2.0, (30, 3)), np.full((5, 3), -4.0), [[300.0] * 3]])
        plan = serix.Plan(60, 2.0, [1.5], [3.0], n=3)
        x = [2.0, 1.0, 0.5]
        one = fields(plan.evaluate_extended(x, Y, tol=1e-12, digits=12))
        for threads in (2, 5, 64):
            assert fields(plan.evaluate_extended(x, Y, tol=1e-12, digits=12,
                                                 threads=threads)) == one, threads

    def test_one_plan_serves_many_python_threads_at_once(self, serix):
        plan = serix.Plan(20, 2.0, [1.5], [3.0], n=2)
        rng = np.random.default_rng(21)
        xs = [rng.uniform(0.0, 3.0, 2) for _ in range(8)]
        Y = rng.uniform(-2.0, 2.0, (40, 2))
        want = [fields(serix.evaluate_extended(20, 2.0, x, Y, [1.5], [3.0], tol=1e-11))
                for x in xs]
        got = [None] * len(xs)

        def work(k):
            got[k] = fields(plan.evaluate_extended(xs[k], Y, tol=1e-11, threads=2))

        workers = [threading.Thread(target=work, args=(k,)) for k in range(len(xs))]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        assert got == want
