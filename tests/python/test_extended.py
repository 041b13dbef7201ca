"""Values a user can trust: RangeWarning on the standard evaluation, and evaluate_extended.

References are the truncated series itself, summed with mpmath at 60 digits: with one variable
and no parameters the value is exp(-2x) sum_{k <= max} (x y)^k / k!.
"""
import math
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
    ], ids=["pole", "prefactor", "capped"])
    def test_says_what_happened(self, serix, args, phrase):
        with pytest.warns(serix.RangeWarning, match=phrase.replace("(", r"\(").replace(")", r"\)")):
            serix.evaluate(*args)


class TestEvaluateExtended:
    def test_one_entry_per_row_in_each_array(self, serix):
        r = serix.evaluate_extended(10, 2.0, [0.3, 0.2], np.ones((4, 2)), [1.5], [3.0])
        assert len(r) == 4
        for name, dtype in [("value", np.float64), ("log_abs", np.float64), ("sign", np.float64),
                            ("error", np.float64), ("degree", np.int64), ("converged", np.bool_)]:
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

    def test_tolerance_and_threads_are_keywords(self, serix):
        with pytest.raises(TypeError):
            serix.evaluate_extended(5, 2.0, [0.5], [1.0], (), (), 1e-3)
