"""The worked example: the distribution of the largest eigenvalue of a real Wishart matrix."""
import math
import os
import pathlib
import subprocess
import sys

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
    # W = sigma^2 chi^2_nu, so P(W < t) = P(chi^2_nu < t / sigma^2).
    for t in (0.1, 1.0, 4.0, 12.0, 30.0):
        p, _ = wishart.largest_eigenvalue_cdf(t, nu, [[variance]])
        assert p == pytest.approx(chi_square_cdf(t / variance, nu), rel=1e-13, abs=1e-15), t


def test_distribution_function_rises_from_zero_to_one():
    ts = np.linspace(0.0, 60.0, 25)
    p, degrees = wishart.cdf_on_grid(ts, wishart.EXAMPLE_NU, wishart.EXAMPLE_SIGMA)
    assert p[0] == 0.0 and np.all(np.diff(p) > 0) and 0.995 < p[-1] < 1.0
    assert np.all(degrees[1:] <= 170)


def test_a_series_beyond_the_range_of_doubles_is_refused_not_returned():
    # At t = 200 the coefficients underflow before the series converges.
    with pytest.raises(ArithmeticError):
        wishart.largest_eigenvalue_cdf(200.0, wishart.EXAMPLE_NU, wishart.EXAMPLE_SIGMA)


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
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(serix.__file__).parent))
    run = subprocess.run([sys.executable, wishart.__file__, "--samples", "20000", "--points", "21",
                          "--out", str(out)], capture_output=True, text=True, env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "largest |z|" in run.stdout
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
