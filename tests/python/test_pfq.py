"""serix.pfq, the hypergeometric function of one matrix argument: the scalar functions of mpmath
for one variable, Kummer's relation for three, the two-argument series at a row of ones, and
the curve of scale= against the points evaluated one by one."""
import math

import mpmath
import numpy as np
import pytest


def close(r, i, want, extra=0.0):
    """|value - want| within the estimated error and a few roundings."""
    return abs(float(r.value[i]) - want) <= float(r.error[i]) + extra + 4e-16 * abs(want)


@pytest.mark.parametrize("p,q,x,reference", [
    ([1.5], [3.2], 4.0, lambda: mpmath.hyp1f1(1.5, 3.2, 4.0)),
    ([1.5], [3.2], -6.0, lambda: mpmath.hyp1f1(1.5, 3.2, -6.0)),
    ([0.5, 1.25], [2.5], 0.6, lambda: mpmath.hyp2f1(0.5, 1.25, 2.5, 0.6)),
    ([], [1.7], 3.0, lambda: mpmath.hyp0f1(1.7, 3.0)),
])
@pytest.mark.parametrize("alpha", [2.0, 1.0])
def test_one_variable_is_the_scalar_function(serix, p, q, x, reference, alpha):
    with mpmath.workdps(40):
        want = float(reference())
    r = serix.pfq(p, q, [x], alpha=alpha, tol=1e-15)
    # The degree is found; converged asks the rounding to fit 1e-15 too, which it cannot.
    assert r.converged[0] or r.rounding_limited[0]
    assert close(r, 0, want)
    assert float(r.value[0]) == pytest.approx(want, rel=1e-14)


@pytest.mark.parametrize("alpha", [2.0, 1.0])
def test_kummers_relation_for_three_variables(serix, alpha):
    X = np.array([[0.9, 0.5, 0.2], [3.0, 1.5, 0.4]])
    left = serix.pfq([1.5], [4.0], X, alpha=alpha, tol=1e-15)
    right = serix.pfq([2.5], [4.0], -X, alpha=alpha, tol=1e-15)
    for i in range(2):
        etr = math.exp(X[i].sum())
        assert close(left, i, etr * float(right.value[i]), etr * float(right.error[i]))


def test_the_two_argument_series_at_a_row_of_ones(serix):
    X = np.array([[0.8, 0.6, 0.3, 0.1], [1.5, 1.5, 1.5, 1.5], [2.0, -1.0, 0.5, 0.0]])
    p, q = [1.5, 0.75], [2.5, 3.5]
    one = serix.pfq(p, q, X, max_degree=40)
    for i, x in enumerate(X):
        two = serix.evaluate_extended(40, 2.0, x, [np.ones(4)], p, q)
        undo = math.exp(2 * x.sum())
        assert close(one, i, float(two.value[0]) * undo,
                     float(two.error[0]) * undo + 8e-16 * abs(float(one.value[i])))


def test_scale_gives_every_point_of_the_curve(serix):
    X = np.array([1.2, 0.7, 0.3])
    t = np.linspace(0.0, 10.0, 61)
    curve = serix.pfq([2.0], [6.5], X, scale=t, tol=1e-13)
    assert curve.value.shape == (61,) and (curve.converged | curve.rounding_limited).all()
    assert curve.value[0] == 1.0
    for j in (1, 30, 60):
        own = serix.pfq([2.0], [6.5], t[j] * X, tol=1e-13)
        assert close(curve, j, float(own.value[0]), float(own.error[0]))
    # Several X: a row per X, a column per t; a single number adds no axis.
    both = serix.pfq([2.0], [6.5], np.array([X, 2 * X]), scale=t[:5])
    assert both.value.shape == (2, 5)
    assert serix.pfq([2.0], [6.5], X, scale=2.0).value.shape == (1,)


@pytest.mark.parametrize("a,b,x", [(1.5, 3.2, -30.0), (2.0, 3.0, -40.0)])
def test_digits_where_the_terms_cancel(serix, a, b, x):
    with mpmath.workdps(40):
        want = float(mpmath.hyp1f1(a, b, x))
    plain = serix.pfq([a], [b], [x], max_degree=250)
    asked = serix.pfq([a], [b], [x], max_degree=250, digits=14)
    assert float(plain.error[0]) > 1e-13 * abs(want)
    assert asked.converged[0]
    assert float(asked.value[0]) == pytest.approx(want, rel=2e-15)
    # A curve's points under the same request: each as its own series.
    curve = serix.pfq([a], [b], [x / 4], max_degree=250, digits=14, scale=[4.0, 2.0])
    assert curve.value.shape == (2,)
    assert float(curve.value[0]) == pytest.approx(want, rel=2e-14)


def test_threads_give_the_same_bits(serix):
    X = np.array([[0.3, 0.2, 0.1], [2.0, 2.0, 2.0], [-9.0, -5.0, -2.0], [5.0, 1.0, 0.5],
                  [30.0, 10.0, 5.0], [1.0, -2.0, 0.5]])
    for kw in (dict(max_degree=60), dict(tol=1e-13), dict(max_degree=60, digits=12)):
        one = serix.pfq([1.5], [4.0], X, **kw)
        for threads in (2, 5):
            got = serix.pfq([1.5], [4.0], X, threads=threads, **kw)
            for field in ("value", "error", "degree", "converged"):
                assert np.array_equal(getattr(got, field), getattr(one, field)), (kw, threads, field)


def test_curves_of_several_x_are_those_of_each_x(serix):
    """Several X with scale=: each row of the result is, bit for bit, the curve of that X alone,
    for any number of threads."""
    X = np.array([[0.3, 0.2, 0.1], [2.0, 2.0, 2.0], [-4.0, -2.5, -1.0], [6.0, 2.0, 0.5]])
    t = [0.0, 0.5, 1.0, 2.0]
    for kw in (dict(max_degree=60), dict(tol=1e-13), dict(max_degree=60, digits=12)):
        alone = [serix.pfq([1.5], [4.0], x, scale=t, **kw) for x in X]
        for threads in (1, 3):
            got = serix.pfq([1.5], [4.0], X, scale=t, threads=threads, **kw)
            for field in ("value", "log_abs", "error", "degree", "converged"):
                want = np.array([getattr(a, field) for a in alone])
                assert np.array_equal(getattr(got, field), want), (kw, threads, field)


@pytest.mark.parametrize("kwargs,error,message", [
    (dict(x=[]), ValueError, "x is empty"),
    (dict(x=np.zeros((2, 0))), ValueError, "x is empty"),
    (dict(x="1.0"), TypeError, "x must be an array of real numbers"),
    (dict(x=[1j]), TypeError, "x must hold real numbers"),
    (dict(x=np.ones((2, 2, 2))), ValueError, "x must be one row"),
    (dict(x=[1.0], scale=[1.0, -0.5]), ValueError, "scale must hold finite numbers >= 0"),
    (dict(x=[1.0], scale=[float("nan")]), ValueError, "scale must hold finite numbers >= 0"),
    (dict(x=[1.0], scale=[]), ValueError, "scale is empty"),
    (dict(x=[1.0], tol=0.0), ValueError, "None only with a tolerance"),
    (dict(x=[1.0], alpha=float("nan")), ValueError, "alpha"),
    (dict(x=[1.0], digits=16), ValueError, "digits"),
    (dict(x=[1.0], threads=-1), ValueError, "threads"),
])
def test_bad_input_says_what_is_wrong(serix, kwargs, error, message):
    with pytest.raises(error, match=message):
        serix.pfq([1.0], [2.0], **kwargs)


def test_a_series_that_does_not_converge_is_refused(serix):
    with pytest.raises(MemoryError, match="does not converge"):
        serix.pfq([1.0, 1.0, 1.0], [], [1.0])


def test_scale_of_the_two_argument_evaluation(serix):
    """Each point of the curve (t x, Y_i) against evaluate_extended at t x, the prefactor
    exp(-2 t sum x) following; a single number adds no axis; bad scales are refused."""
    x = np.array([0.9, 0.5, 0.2])
    Y = np.array([[1.2, 0.4, 2.2], [-1.5, -0.5, -1.0]])
    t = np.array([0.0, 0.5, 2.0, 6.0])
    for kw in (dict(max_degree=80), dict(max_degree=None, tol=1e-13)):
        curve = serix.evaluate_extended(kw["max_degree"], 2.0, x, Y, [1.5], [3.5, 2.0],
                                        tol=kw.get("tol"), scale=t)
        assert curve.value.shape == (2, 4)
        for j, tj in enumerate(t):
            own = serix.evaluate_extended(kw["max_degree"], 2.0, tj * x, Y, [1.5], [3.5, 2.0],
                                          tol=kw.get("tol"))
            for i in range(2):
                assert abs(float(curve.value[i, j]) - float(own.value[i])) <= (
                    float(curve.error[i, j]) + float(own.error[i]) + 1e-15 * abs(float(own.value[i])))
    assert serix.evaluate_extended(20, 2.0, x, Y, scale=2.0).value.shape == (2,)
    with pytest.raises(ValueError, match="scale must hold finite numbers >= 0"):
        serix.evaluate_extended(20, 2.0, x, Y, scale=[1.0, -1.0])
    with pytest.raises(ValueError, match="scale must hold finite numbers >= 0"):
        serix.evaluate_extended(20, 2.0, x, Y, scale=[float("nan")])
    with pytest.raises(ValueError, match="no value"):
        serix.evaluate_extended(10, 2.0, x, Y, [], [0.0], scale=[1.0])
