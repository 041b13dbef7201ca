#!/usr/bin/python3
"""Distribution of the largest eigenvalue of a real Wishart matrix, from the series and by
simulation.

For W ~ W_m(nu, Sigma) (W = Z^T Z, Z with nu independent N(0, Sigma) rows), nu >= m, a classical
theorem of multivariate analysis gives

    P(lambda_max(W) < t) = Gamma_m((m+1)/2) / Gamma_m((nu+m+1)/2)
                           * det(X)^(nu/2) * 1F1(nu/2; (nu+m+1)/2; -X),      X = (t/2) Sigma^-1,

with Gamma_m(a) = pi^(m(m-1)/4) prod_{i=1..m} Gamma(a - (i-1)/2) the multivariate gamma function
and 1F1 the hypergeometric function of one matrix argument for real matrices (alpha = 2).
For m = 1 this is the chi-square distribution function of t / sigma^2 with nu degrees of
freedom: x^a 1F1(a; a+1; -x) / (a Gamma(a)) is the regularised incomplete gamma function.

Which arguments to give the engine
----------------------------------
The series 1F1(a; b; -X) alternates in sign. Kummer's relation turns it into one with positive
terms only:

    1F1(a; b; -X) = etr(-X) 1F1(b - a; b; X),          here b - a = (m+1)/2.

serix evaluates, for eigenvalues x and a row y,

    exp(-2 sum x) * sum_k [(p)_k / (q)_k] C_k(x) C_k(y) / (|k|! C_k(1, ..., 1)).

Take x = eigenvalues of X/2 and y = (2, ..., 2). The Jack function C_k is homogeneous of degree
|k|, so C_k(x) C_k(2, ..., 2) / C_k(1, ..., 1) = 2^|k| C_k(x) = C_k(X): the sum is
1F1((m+1)/2; (nu+m+1)/2; X). And the prefactor is exp(-2 tr(X/2)) = etr(-X), Kummer's factor
itself. So the engine's value is exactly 1F1(nu/2; (nu+m+1)/2; -X), a number in (0, 1], and each
per-degree sum is a positive share of it; nothing has to be divided out. (With x = eigenvalues
of X and y = ones one would instead multiply the value by etr(X) to undo half of the prefactor
exp(-2 tr X), which underflows twice as early.) What remains is the constant

    P(t) = exp(log Gamma_m((m+1)/2) - log Gamma_m((nu+m+1)/2) + (nu/2) log det X) * value.

Range and convergence: for large t the value 1F1(nu/2; (nu+m+1)/2; -X) falls like
det(X)^(-nu/2) while the terms of the Kummer series grow like (tr X)^k / k! before they fall:
their largest is about exp(tr X), beyond the range of a double once tr X passes about 700, and
their coefficients ~1/k! underflow from degree ~180. The extended evaluation carries a binary
exponent apart from each significand, so neither happens, and it gives log|value|: the
constant is combined with it in the log domain. Its automatic degree stops the series at the
first degree whose estimated tail is below the tolerance times the value (every term is
positive, so the tail estimate is that of a positive series); the ceiling is raised until the
row has converged.

Run:  PYTHONPATH=build/release/python /usr/bin/python3 examples/wishart_largest_eigenvalue.py
"""
import argparse
import math
import os
import pathlib
import time
from concurrent.futures import ThreadPoolExecutor

import mpmath
import numpy as np

import serix

def log_multivariate_gamma(m, a):
    """log Gamma_m(a) = m(m-1)/4 log(pi) + sum_{i=1..m} log Gamma(a - (i-1)/2)."""
    return m * (m - 1) / 4 * math.log(math.pi) + sum(math.lgamma(a - i / 2) for i in range(m))


def kummer_series(t, nu, sigma_inverse_eigenvalues, ceiling, tolerance):
    """1F1(nu/2; (nu+m+1)/2; -X), X = (t/2) Sigma^-1, through Kummer's relation (see the module
    docstring): x = eigenvalues of X/2, y = (2, ..., 2); the extended evaluation with its
    automatic degree below `ceiling`."""
    m = len(sigma_inverse_eigenvalues)
    x = np.asarray(sigma_inverse_eigenvalues) * (t / 4)
    return serix.evaluate_extended(ceiling, 2.0, x, np.full(m, 2.0), [(m + 1) / 2],
                                   [(nu + m + 1) / 2], tol=tolerance)


def first_ceiling(trace):
    """A degree beyond the peak of the terms (tr X)^k / k!, at k ~ tr X, by several widths."""
    return int(trace + 8 * math.sqrt(trace) + 20)


def largest_eigenvalue_cdf(t, nu, sigma, tolerance=1e-13):
    """P(lambda_max(W) < t) for W ~ W_m(nu, sigma), and the degree the series needed.

    The ceiling of the automatic degree grows by half until the series has converged: until
    its tail is within the tolerance (a row that misses only through rounding, whose error at
    degree ~tr X is a few hundred units of the last place, has found its degree too)."""
    if t <= 0:
        return 0.0, 0
    s = np.linalg.eigvalsh(np.linalg.inv(np.asarray(sigma, dtype=float)))
    m = len(s)
    if nu <= m - 1:
        raise ValueError(f"nu must exceed m - 1 = {m - 1}, got {nu}")
    log_constant = (log_multivariate_gamma(m, (m + 1) / 2)
                    - log_multivariate_gamma(m, (nu + m + 1) / 2)
                    + nu / 2 * float(np.sum(np.log(s * (t / 2)))))
    ceiling = first_ceiling(float(np.sum(s)) * t / 2)
    while True:
        r = kummer_series(t, nu, s, ceiling, tolerance)
        if r.converged[0] or r.rounding_limited[0]:
            break
        ceiling += ceiling // 2
    if r.sign[0] != 1.0:
        raise ArithmeticError(f"at t = {t} the series of positive terms is not positive")
    return math.exp(log_constant + float(r.log_abs[0])), int(r.degree[0])


def cdf_on_grid(ts, nu, sigma, tolerance=1e-13, workers=None):
    """largest_eigenvalue_cdf at every t; the calls run side by side (serix releases the GIL)."""
    with ThreadPoolExecutor(max_workers=workers or os.cpu_count()) as pool:
        results = list(pool.map(lambda t: largest_eigenvalue_cdf(t, nu, sigma, tolerance), ts))
    return np.array([p for p, _ in results]), np.array([k for _, k in results])


def chi_square_tail(u, nu):
    """P(chi^2_nu > u), the regularised upper incomplete gamma function Q(nu/2, u/2)."""
    return float(mpmath.gammainc(nu / 2, u / 2, mpmath.inf, regularized=True))


def tail_bounds(t, nu, sigma):
    """Bounds on 1 - P(lambda_max(W) < t) that do not use the series.

    With mu the largest eigenvalue of sigma and v its unit eigenvector, v^T W v is mu chi^2_nu
    and at most lambda_max, so the tail is at least P(mu chi^2_nu > t). And lambda_max is at
    most tr W, a sum of m nu squares of normals each of variance at most mu, so the tail is at
    most P(mu chi^2_(m nu) > t)."""
    sigma = np.asarray(sigma, dtype=float)
    m, mu = len(sigma), float(np.linalg.eigvalsh(sigma)[-1])
    return chi_square_tail(t / mu, nu), chi_square_tail(t / mu, m * nu)


def end_of_support(nu, sigma, tail):
    """The first whole t at which even the lower bound on 1 - P falls below `tail`: the far end
    of the distribution, where P is 1 to within a few times `tail`."""
    t = 1.0
    while tail_bounds(t, nu, sigma)[0] > tail:
        t += 1.0
    return t


def simulate_largest_eigenvalue(nu, sigma, samples, seed):
    """lambda_max of `samples` matrices W = Z^T Z, Z with nu independent N(0, sigma) rows."""
    rng = np.random.default_rng(seed)
    m = len(sigma)
    lower = np.linalg.cholesky(np.asarray(sigma, dtype=float))
    z = rng.standard_normal((samples, nu, m)) @ lower.T
    w = np.einsum("sni,snj->sij", z, z)
    return np.linalg.eigvalsh(w)[:, -1]


def empirical_cdf(samples, ts):
    ordered = np.sort(samples)
    return np.searchsorted(ordered, ts, side="left") / len(samples)


def draw(ts, series, z, bounds, simulated_ts, simulated, nu, sigma, samples, path):
    """Top: both distribution functions; middle: their difference in standard errors; bottom:
    the upper tail 1 - P on a log scale, between its bounds, out to the end of the support."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (top, middle, bottom) = plt.subplots(3, 1, figsize=(7.5, 8.5), sharex=True,
                                              gridspec_kw={"height_ratios": [3, 1, 2]})
    top.plot(ts, series, color="tab:blue", lw=2.5, label="series (serix, extended, Kummer form)")
    top.step(simulated_ts, simulated, where="post", color="tab:orange", lw=1.2,
             label=f"simulation, {samples:,} matrices")
    top.set_ylabel(r"$P(\lambda_{\max} < t)$")
    sigma_text = "[" + ", ".join("[" + ", ".join(f"{v:g}" for v in row) + "]"
                                 for row in np.asarray(sigma)) + "]"
    top.set_title(f"Largest eigenvalue of $W_3(\\nu={nu}, \\Sigma)$, $\\Sigma$ = {sigma_text}",
                  fontsize=10)
    top.legend(loc="lower right")
    top.grid(alpha=0.3)
    middle.axhspan(-4, 4, color="tab:green", alpha=0.12, label="±4 standard errors")
    middle.plot(ts, z, ".", color="tab:orange", ms=4)
    middle.axhline(0, color="tab:blue", lw=1)
    middle.set_ylim(-6, 6)
    middle.set_ylabel("(sim − series) / s.e.")
    middle.legend(loc="upper right", fontsize=8)
    middle.grid(alpha=0.3)
    tail = 1.0 - series
    shown = tail > 1e-15
    bottom.fill_between(ts, bounds[:, 0], bounds[:, 1], color="tab:gray", alpha=0.25,
                        label=r"bounds from $v^T W v \leq \lambda_{\max} \leq \mathrm{tr}\, W$")
    bottom.semilogy(ts[shown], tail[shown], color="tab:blue", lw=2, label="1 − series")
    simulated_tail = 1.0 - simulated
    keep = simulated_tail > 0
    bottom.step(simulated_ts[keep], simulated_tail[keep], where="post", color="tab:orange",
                lw=1.0, label="1 − simulation")
    bottom.set_ylim(1e-11, 1.5)
    bottom.set_ylabel(r"$P(\lambda_{\max} \geq t)$")
    bottom.set_xlabel("t")
    bottom.legend(loc="lower left", fontsize=8)
    bottom.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


# Three variables of unequal variance, correlated: eigenvalues about 0.86, 1.25 and 2.39.
EXAMPLE_SIGMA = [[2.0, 0.5, 0.2],
                 [0.5, 1.5, 0.3],
                 [0.2, 0.3, 1.0]]
EXAMPLE_NU = 8


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--samples", type=int, default=200_000)
    parser.add_argument("--seed", type=int, default=20240601)
    parser.add_argument("--points", type=int, default=61)
    parser.add_argument("--tail", type=float, default=1e-9,
                        help="the grid ends where the lower bound on 1 - P falls below this")
    parser.add_argument("--end", type=float, default=None,
                        help="end the grid at this t instead")
    parser.add_argument("--out", default=str(here / "wishart_largest_eigenvalue.png"))
    args = parser.parse_args()
    nu, sigma = EXAMPLE_NU, np.array(EXAMPLE_SIGMA)

    started = time.perf_counter()
    simulated = simulate_largest_eigenvalue(nu, sigma, args.samples, args.seed)
    simulation_seconds = time.perf_counter() - started

    end = args.end if args.end is not None else end_of_support(nu, sigma, args.tail)
    ts = np.linspace(0.0, end, args.points)
    started = time.perf_counter()
    series, degrees = cdf_on_grid(ts, nu, sigma)
    series_seconds = time.perf_counter() - started
    bounds = np.array([tail_bounds(t, nu, sigma) if t > 0 else (1.0, 1.0) for t in ts])

    empirical = empirical_cdf(simulated, ts)
    se = np.sqrt(np.clip(series * (1 - series), 0.0, None) / args.samples)
    with np.errstate(divide="ignore", invalid="ignore"):
        z = np.where(se > 0, (empirical - series) / se, 0.0)
    print(f"W ~ W_3(nu={nu}, Sigma), Sigma eigenvalues {np.round(np.linalg.eigvalsh(sigma), 4)}")
    print(f"{'t':>8} {'series':>12} {'1 - series':>11} {'simulated':>10} {'z':>6} {'degree':>6}")
    for i in range(0, len(ts), max(1, len(ts) // 16)):
        print(f"{ts[i]:8.2f} {series[i]:12.8f} {1 - series[i]:11.3e} {empirical[i]:10.5f} "
              f"{z[i]:6.2f} {degrees[i]:6d}")
    inside = (1 - series[1:] >= bounds[1:, 0] * (1 - 1e-9)) & (1 - series[1:] <= bounds[1:, 1])
    print(f"largest |z| over {len(ts)} points: {np.max(np.abs(z)):.2f}; "
          f"tail within its bounds at {int(np.sum(inside))} of {len(ts) - 1} points; "
          f"degree needed up to {degrees.max()}")
    print(f"series on the grid: {series_seconds:.2f} s; simulation of {args.samples:,} matrices: "
          f"{simulation_seconds:.2f} s")

    curve_ts = np.sort(simulated)
    curve = np.arange(1, len(curve_ts) + 1) / len(curve_ts)
    draw(ts, series, z, bounds, np.concatenate([[0.0], curve_ts]),
         np.concatenate([[0.0], curve]), nu, sigma, args.samples, args.out)
    print(f"figure: {args.out}")


if __name__ == "__main__":
    main()
