"""gradient=True: d log|value| / dx_k of pfq and of the extended evaluations.

Against 40-digit derivatives of the confluent function (mpmath) for one variable, the closed
form of the exponential row c (1, ..., 1) without parameters for several, in and beyond the
double range, and the relations that tie the curve and the plan to the plain call.
"""
import mpmath
import numpy as np
import pytest


@pytest.mark.parametrize("a, c, x", [
    (1.5, 3.25, 0.7),
    (-2.5, 4.0, 6.0),
    (0.5, 1.5, -3.0),
    (2.0, 7.0, 900.0),   # the value is e^~890: beyond the double range, log_abs holds it
])
def test_one_variable_matches_the_40_digit_derivative_of_the_confluent_function(serix, a, c, x):
    r = serix.pfq([a], [c], [x], tol=1e-15, gradient=True)
    assert r.gradient.shape == (1, 1)
    with mpmath.workdps(40):
        ref = mpmath.diff(lambda u: mpmath.log(abs(mpmath.hyp1f1(a, c, u))), x)
    assert float(r.gradient[0, 0]) == pytest.approx(float(ref), rel=2e-13)


def log_truncated_exponential(u, K):
    return mpmath.log(mpmath.fsum(mpmath.mpf(u) ** d / mpmath.factorial(d) for d in range(K + 1)))


@pytest.mark.parametrize("alpha, c, x, max_degree, tol", [
    (2.0, 1.0, [0.5, 0.25], 30, None),
    (1.0, 0.5, [1.5, 2.5], 8, None),                         # truncated well before convergence
    (2.0, 3.0, [0.3, 0.2, 0.1, 0.15], 20, None),
    (2.0, 0.25, [400.0, 300.0], None, 1e-14),                # value ~ e^-1225
])
def test_the_exponential_row_matches_its_closed_form_in_and_beyond_the_double_range(
        serix, alpha, c, x, max_degree, tol):
    # V = e^(-2 s) T_K(c s), s = sum x: every component is c T_(K-1)(c s) / T_K(c s) - 2.
    Y = [[c] * len(x)]
    r = serix.evaluate_extended(max_degree, alpha, x, Y, tol=tol, gradient=True)
    assert r.gradient.shape == (1, len(x))
    K = int(r.degree[0])
    with mpmath.workdps(40):
        u = c * sum(x)
        ref = float(c * mpmath.exp(log_truncated_exponential(u, K - 1)
                                   - log_truncated_exponential(u, K)) - 2)
    np.testing.assert_allclose(r.gradient[0], ref, rtol=1e-13)


def test_value_times_gradient_is_the_finite_difference_of_the_values(serix):
    # Several rows in one call, each with its own gradient; where the value is a double,
    # value * gradient is dV/dx, here against a central difference of the values themselves.
    x = np.array([0.6, 0.35, 0.1])
    Y = np.array([[1.0, 0.8, 0.5], [0.2, -0.4, 0.3]])
    p, q = [1.3, 0.7], [2.9]
    r = serix.evaluate_extended(40, 1.0, x, Y, p, q, gradient=True)
    h = 1e-5
    for k in range(3):
        e = np.zeros(3)
        e[k] = h
        up = serix.evaluate_extended(40, 1.0, x + e, Y, p, q).value
        down = serix.evaluate_extended(40, 1.0, x - e, Y, p, q).value
        np.testing.assert_allclose(r.value * r.gradient[:, k], (up - down) / (2 * h), rtol=1e-8)


def test_the_plan_gives_the_functions_gradient_bit_for_bit(serix):
    x, Y = [0.5, 0.2], [[1.0, 1.0], [0.5, 0.3]]
    plan = serix.Plan(30, 2.0, [1.3], [3.1], n=2)
    g = plan.evaluate_extended(x, Y, gradient=True).gradient
    assert np.array_equal(g, serix.evaluate_extended(30, 2.0, x, Y, [1.3], [3.1], gradient=True).gradient)
    assert plan.evaluate_extended(x, Y).gradient is None


def test_the_curve_gives_the_gradient_at_each_scaled_argument(serix):
    X = np.array([[0.9, 0.4, 0.2], [1.5, 0.5, 0.1]])
    t = [0.0, 0.5, 2.0]
    r = serix.pfq([1.5], [4.0], X, scale=t, gradient=True)
    assert r.gradient.shape == (2, 3, 3)
    # At t = 0: the gradient at 0, a/c in every component (the degree-one term (a/c) tr Y).
    np.testing.assert_allclose(r.gradient[:, 0, :], 1.5 / 4.0, rtol=1e-15)
    for j in (1, 2):
        direct = serix.pfq([1.5], [4.0], t[j] * X, gradient=True).gradient
        np.testing.assert_allclose(r.gradient[:, j, :], direct, rtol=1e-13)


def test_gradient_arguments_are_checked(serix):
    with pytest.raises(TypeError, match="gradient must be True or False"):
        serix.pfq([1.0], [2.0], [0.5], gradient="yes")
    with pytest.raises(ValueError, match="at most 16 eigenvalues"):
        serix.pfq([1.0], [20.0], [0.01] * 17, gradient=True)
    with pytest.raises(ValueError, match="digits asks for the series"):
        serix.pfq([1.0], [8.0], [30.0, 20.0, 15.0], method="holonomic", digits=12)
    # "auto" keeps the series when digits are asked for.
    assert serix.pfq([1.0], [8.0], [30.0, 20.0, 15.0], digits=12).degree[0] > 0


@pytest.mark.parametrize("x", [[30.0, 20.0, 15.0], [-6.0, -4.0, 0.0], [12.0, 12.0, 3.0]],
                         ids=["distinct", "negative_with_zero", "coinciding"])
def test_the_holonomic_method_carries_the_series_gradient(serix, x):
    # The method's own first derivatives, no second pass: the series' gradient to within the
    # method's tolerance and its own estimate; "auto" takes the method past the series' reach.
    series = serix.pfq([1.0], [8.0], x, method="series", tol=1e-15, gradient=True)
    holonomic = serix.pfq([1.0], [8.0], x, method="holonomic", tol=1e-10, gradient=True)
    assert holonomic.degree[0] == -1 and holonomic.gradient.shape == (1, 3)
    difference = np.abs(holonomic.gradient - series.gradient)
    assert np.all(difference <= 1e-9 * (1.0 + np.abs(series.gradient)))
    assert np.all(difference <= holonomic.gradient_error[:, None] + 1e-14)
    assert series.gradient_error is None
    if sum(abs(v) for v in x) >= 60.0:
        auto = serix.pfq([1.0], [8.0], x, gradient=True)
        assert auto.degree[0] == -1
        np.testing.assert_allclose(auto.gradient, series.gradient, rtol=1e-10, atol=1e-10)


def test_the_two_argument_curve_gives_the_gradient_at_each_scaled_first_argument(serix):
    x = np.array([0.7, 0.4])
    Y = np.array([[1.0, 0.5], [0.3, 0.2]])
    t = [0.5, 1.0, 3.0]
    r = serix.evaluate_extended(60, 2.0, x, Y, [1.5], [3.5], scale=t, gradient=True)
    assert r.gradient.shape == (2, 3, 2)
    for j, tj in enumerate(t):
        direct = serix.evaluate_extended(60, 2.0, tj * x, Y, [1.5], [3.5], gradient=True).gradient
        np.testing.assert_allclose(r.gradient[:, j, :], direct, rtol=1e-13)
