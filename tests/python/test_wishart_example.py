"""The worked example: the distribution of the largest eigenvalue of a real Wishart matrix."""
import math
import os
import pathlib
import subprocess
import sys

import mpmath
import numpy as np
import pytest

import wishart_largest_eigenvalue as wishart


def chi_square_cdf(u, nu):
    """P(chi^2_nu < u) in closed form for nu = 1 ... 4."""
    h = u / 2
    forms = {
        1: lambda: math.erf(math.sqrt(h)),
        2: lambda: 1 - math.exp(-h),
        3: lambda: math.erf(math.sqrt(h)) - math.sqrt(4 * h / math.pi) * math.exp(-h),
        4: lambda: 1 - math.exp(-h) * (1 + h),
    }
    return forms[nu]()


@pytest.mark.parametrize("nu", [1, 2, 3, 4])
@pytest.mark.parametrize("variance", [0.5, 3.0])
def test_one_variable_is_the_chi_square_distribution(nu, variance):
    # W = sigma^2 chi^2_nu, so P(W < t) = P(chi^2_nu < t / sigma^2). Out to t = 300 the terms of
    # the series reach exp(300) and their coefficients underflow a double's range many times over.
    for t in (0.1, 1.0, 4.0, 12.0, 30.0, 100.0, 200.0, 300.0):
        p, _ = wishart.largest_eigenvalue_cdf(t, nu, [[variance]])
        assert p == pytest.approx(chi_square_cdf(t / variance, nu), rel=1e-13, abs=1e-15), t


def test_one_variable_where_the_standard_form_overflowed():
    # nu = 8, sigma^2 = 1, t = 300: the standard evaluation at degree 170 gives 1.33e63 here.
    for t in (150.0, 300.0):
        p, degree = wishart.largest_eigenvalue_cdf(t, 8, [[1.0]])
        exact = float(mpmath.gammainc(4, 0, t / 2, regularized=True))
        assert p == pytest.approx(exact, rel=1e-13), t
    assert degree > 170  # beyond the degree at which 1/k! leaves the range of doubles


@pytest.mark.parametrize("nu", [1, 5, 8])
def test_one_variable_small_probabilities_to_their_last_digits(nu):
    # Far into the lower tail P is tiny; the log-domain constant keeps its relative accuracy.
    for u in (1e-3, 0.05):
        p, _ = wishart.largest_eigenvalue_cdf(u, nu, [[1.0]])
        exact = float(mpmath.gammainc(nu / 2, 0, u / 2, regularized=True))
        assert p == pytest.approx(exact, rel=1e-13), u


def test_distribution_function_rises_from_zero_to_one_over_the_whole_support():
    nu, sigma = wishart.EXAMPLE_NU, wishart.EXAMPLE_SIGMA
    end = wishart.end_of_support(nu, sigma, 1e-9)
    ts = np.array([0.0, 2.0, 10.0, 25.0, 50.0, 80.0, end])
    p, degrees = wishart.cdf_on_grid(ts, nu, sigma)
    assert p[0] == 0.0 and np.all(np.diff(p) > 0) and p[1] < 1e-4
    assert 1e-9 < 1 - p[-1] < 1e-8
    assert np.all(np.diff(degrees[1:]) > 0)


def test_upper_tail_lies_between_its_bounds():
    # The bounds come from v^T W v <= lambda_max <= tr W, not from the series.
    nu, sigma = wishart.EXAMPLE_NU, wishart.EXAMPLE_SIGMA
    for t in (20.0, 40.0, 70.0, 100.0):
        p, _ = wishart.largest_eigenvalue_cdf(t, nu, sigma)
        lower, upper = wishart.tail_bounds(t, nu, sigma)
        assert lower < 1 - p < upper, (t, lower, 1 - p, upper)


@pytest.mark.simulation
def test_series_agrees_with_simulation_within_four_standard_errors():
    nu, sigma, samples = wishart.EXAMPLE_NU, np.array(wishart.EXAMPLE_SIGMA), 50_000
    assert len(set(np.round(np.linalg.eigvalsh(sigma), 6))) == 3  # unequal variances
    simulated = wishart.simulate_largest_eigenvalue(nu, sigma, samples, seed=7)
    ts = np.array([6.0, 12.0, 18.0, 24.0, 32.0, 45.0])
    series, _ = wishart.cdf_on_grid(ts, nu, sigma)
    empirical = wishart.empirical_cdf(simulated, ts)
    se = np.sqrt(series * (1 - series) / samples)
    assert np.all(np.abs(empirical - series) < 4 * se), (empirical - series) / se


@pytest.mark.simulation
def test_script_draws_the_figure(serix, tmp_path):
    out = tmp_path / "figure.png"
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(serix.__file__).parent.parent))
    run = subprocess.run([sys.executable, wishart.__file__, "--samples", "20000", "--points", "21",
                          "--end", "60", "--out", str(out)], capture_output=True, text=True,
                         env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "largest |z|" in run.stdout
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_m5_curve_switches_to_the_holonomic_method_and_reaches_the_1e9_tail():
    nu, sigma = wishart.NU5, wishart.example_sigma5()
    switch = wishart.switch_point(nu, sigma)
    end = wishart.end_of_tail(nu, sigma, 1e-9)
    ts = np.linspace(0.0, end, 41)
    p, degrees = wishart.cdf_curve(ts, nu, sigma, method="auto")
    assert np.all(degrees[ts >= switch] == -1) and np.all(degrees[(ts > 0) & (ts < switch)] > 0)
    assert np.all(np.diff(p) > 0) and 1e-10 < 1 - p[-1] < 1e-9
    for t, q in zip(ts[1:], 1 - p[1:]):
        lower, upper = wishart.tail_bounds(t, nu, sigma)
        assert lower < q < upper, (t, lower, q, upper)
    # Either side of the switch the two methods give the same P.
    near = np.array([0.9 * switch, switch, 1.5 * switch])
    by_series, _ = wishart.cdf_curve(near, nu, sigma, method="series")
    by_method, _ = wishart.cdf_curve(near, nu, sigma, method="holonomic")
    np.testing.assert_allclose(by_method, by_series, rtol=1e-9)
