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

Convergence: since every term is positive, the sums of the last degrees bound what the truncation
still changes; the degree is raised until the last TAIL_DEGREES of them hold less than the
tolerance of the total.

Run:  PYTHONPATH=build/release/python /usr/bin/python3 examples/wishart_largest_eigenvalue.py
"""
import argparse
import math
import os
import pathlib
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import serix

TAIL_DEGREES = 5


def log_multivariate_gamma(m, a):
    """log Gamma_m(a) = m(m-1)/4 log(pi) + sum_{i=1..m} log Gamma(a - (i-1)/2)."""
    return m * (m - 1) / 4 * math.log(math.pi) + sum(math.lgamma(a - i / 2) for i in range(m))


def kummer_series_terms(t, nu, sigma_inverse_eigenvalues, max_degree):
    """Per-degree sums of 1F1(nu/2; (nu+m+1)/2; -X), X = (t/2) Sigma^-1, through Kummer's
    relation (see the module docstring): x = eigenvalues of X/2, y = (2, ..., 2)."""
    m = len(sigma_inverse_eigenvalues)
    x = np.asarray(sigma_inverse_eigenvalues) * (t / 4)
    return serix.degree_sums(max_degree, 2.0, x, np.full(m, 2.0), [(m + 1) / 2],
                         [(nu + m + 1) / 2])[0]


def add_by_degree(sums):
    """The value, the per-degree sums added in increasing degree as serix.evaluate does."""
    value = 0.0
    for s in sums:
        value = float(s) + value
    return value


def in_range(sums):
    """Whether the per-degree sums look like what the series is: finite, positive, rising to one
    peak and falling after it.

    The engine keeps a partition's coefficient (which falls like 1/|k|!) and its Jack values
    (which grow like (sum x)^|k|) in separate doubles. Far enough out, the coefficient underflows
    to 0, which stops the series there (the sums become exactly 0), or a Jack value overflows and
    is capped, which leaves a spurious spike. Either shows here."""
    if not np.all(np.isfinite(sums)) or not np.all(sums > 0):
        return False
    peak = int(np.argmax(sums))
    return bool(np.all(np.diff(sums[:peak + 1]) >= 0) and np.all(np.diff(sums[peak:]) <= 0))


def largest_eigenvalue_cdf(t, nu, sigma, tolerance=1e-12, start_degree=16, degree_limit=170):
    """P(lambda_max(W) < t) for W ~ W_m(nu, sigma), and the truncation degree it needed.

    The degree grows by half until the last TAIL_DEGREES per-degree sums hold less than
    `tolerance` of the value. The limit of 170 keeps 1/|k|!, part of every coefficient, within
    the range of doubles; beyond it the engine's coefficients underflow sooner or later (and
    in_range catches a series that leaves the range earlier)."""
    if t <= 0:
        return 0.0, 0
    s = np.linalg.eigvalsh(np.linalg.inv(np.asarray(sigma, dtype=float)))
    m = len(s)
    if nu <= m - 1:
        raise ValueError(f"nu must exceed m - 1 = {m - 1}, got {nu}")
    log_constant = (log_multivariate_gamma(m, (m + 1) / 2)
                    - log_multivariate_gamma(m, (nu + m + 1) / 2)
                    + nu / 2 * float(np.sum(np.log(s * (t / 2)))))
    degree = start_degree
    while True:
        sums = kummer_series_terms(t, nu, s, degree)
        if not in_range(sums):
            raise ArithmeticError(f"at t = {t} the series leaves the range of doubles before "
                                  f"degree {degree}")
        value = add_by_degree(sums)
        if float(np.sum(sums[-TAIL_DEGREES:])) <= tolerance * value:
            return math.exp(log_constant) * value, degree
        if degree >= degree_limit:
            raise ArithmeticError(f"at t = {t} the series has not converged by degree {degree}")
        degree = min(degree_limit, degree + degree // 2)


def cdf_on_grid(ts, nu, sigma, tolerance=1e-12, workers=None):
    """largest_eigenvalue_cdf at every t; the calls run side by side (serix releases the GIL)."""
    with ThreadPoolExecutor(max_workers=workers or os.cpu_count()) as pool:
        results = list(pool.map(lambda t: largest_eigenvalue_cdf(t, nu, sigma, tolerance), ts))
    return np.array([p for p, _ in results]), np.array([k for _, k in results])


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


def draw(ts, series, z, simulated_ts, simulated, nu, sigma, samples, path):
    """Top: both distribution functions; bottom: their difference in standard errors."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(7.5, 6.5), sharex=True,
                                      gridspec_kw={"height_ratios": [3, 1]})
    top.plot(ts, series, color="tab:blue", lw=2.5, label="series (serix, Kummer form)")
    top.step(simulated_ts, simulated, where="post", color="tab:orange", lw=1.2,
             label=f"simulation, {samples:,} matrices")
    top.set_ylabel(r"$P(\lambda_{\max} < t)$")
    sigma_text = "[" + ", ".join("[" + ", ".join(f"{v:g}" for v in row) + "]"
                                 for row in np.asarray(sigma)) + "]"
    top.set_title(f"Largest eigenvalue of $W_3(\\nu={nu}, \\Sigma)$, $\\Sigma$ = {sigma_text}",
                  fontsize=10)
    top.legend(loc="lower right")
    top.grid(alpha=0.3)
    bottom.axhspan(-4, 4, color="tab:green", alpha=0.12, label="±4 standard errors")
    bottom.plot(ts, z, ".", color="tab:orange", ms=4)
    bottom.axhline(0, color="tab:blue", lw=1)
    bottom.set_ylim(-6, 6)
    bottom.set_ylabel("(sim − series) / s.e.")
    bottom.set_xlabel("t")
    bottom.legend(loc="upper right", fontsize=8)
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
    parser.add_argument("--out", default=str(here / "wishart_largest_eigenvalue.png"))
    args = parser.parse_args()
    nu, sigma = EXAMPLE_NU, np.array(EXAMPLE_SIGMA)

    started = time.perf_counter()
    simulated = simulate_largest_eigenvalue(nu, sigma, args.samples, args.seed)
    simulation_seconds = time.perf_counter() - started

    ts = np.linspace(0.0, float(np.quantile(simulated, 0.999)), args.points)
    started = time.perf_counter()
    series, degrees = cdf_on_grid(ts, nu, sigma)
    series_seconds = time.perf_counter() - started

    empirical = empirical_cdf(simulated, ts)
    se = np.sqrt(np.clip(series * (1 - series), 0.0, None) / args.samples)
    with np.errstate(divide="ignore", invalid="ignore"):
        z = np.where(se > 0, (empirical - series) / se, 0.0)
    print(f"W ~ W_3(nu={nu}, Sigma), Sigma eigenvalues {np.round(np.linalg.eigvalsh(sigma), 4)}")
    print(f"{'t':>8} {'series':>12} {'simulated':>10} {'z':>6} {'degree':>6}")
    for i in range(0, len(ts), max(1, len(ts) // 12)):
        print(f"{ts[i]:8.2f} {series[i]:12.8f} {empirical[i]:10.5f} {z[i]:6.2f} {degrees[i]:6d}")
    print(f"largest |z| over {len(ts)} points: {np.max(np.abs(z)):.2f}; "
          f"degree needed up to {degrees.max()}")
    print(f"series on the grid: {series_seconds:.2f} s; simulation of {args.samples:,} matrices: "
          f"{simulation_seconds:.2f} s")

    curve_ts = np.sort(simulated)
    curve = np.arange(1, len(curve_ts) + 1) / len(curve_ts)
    keep = curve_ts <= ts[-1]
    draw(ts, series, z, np.concatenate([[0.0], curve_ts[keep]]),
         np.concatenate([[0.0], curve[keep]]), nu, sigma, args.samples, args.out)
    print(f"figure: {args.out}")


if __name__ == "__main__":
    main()
