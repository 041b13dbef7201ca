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

Which function to ask the engine for
------------------------------------
The series 1F1(a; b; -X) alternates in sign. Kummer's relation turns it into one with positive
terms only:

    1F1(a; b; -X) = etr(-X) 1F1(b - a; b; X),          here b - a = (m+1)/2,

so P(t) = exp(log Gamma_m((m+1)/2) - log Gamma_m((nu+m+1)/2) + (nu/2) log det X - tr X)
          * 1F1((m+1)/2; (nu+m+1)/2; X),
every per-degree sum a positive share of the value, nothing lost to cancellation.

serix.pfq evaluates pFq(p; q; X) of one matrix argument directly, in extended range, with
its automatic degree (the work follows the degree at which the series converges), and with
scale=t the whole curve t -> 1F1(...; t X_1) from ONE series of X_1 = Sigma^-1 / 2: C_k(t X_1)
= t^|k| C_k(X_1), so every point is the same degree sums times t^|k|, each t with its own
degree, error and convergence. That is why this example uses pfq rather than the two-argument
form (x = eigenvalues of X/2, y = (2, ..., 2), prefactor exp(-2 tr(X/2)) = etr(-X)): the
two-argument form builds Jack tables for y, a row whose value is known in closed form, and it
has no curve. The constant is combined with log_abs in the log domain: for large t the terms
grow like (tr X)^k / k! to about exp(tr X), beyond the range of a double once tr X passes
about 700, which the extended range carries without loss.

The needed degree is about tr X + 5-7 sqrt(tr X), and the partitions of that degree grow like
degree^(m-1): past a few hundred degrees for m = 5 the series itself becomes the cost. For
Sigma = I (white Wishart) X is a multiple of the identity and pfq needs no Jack tables at all
(C_k(c I) = c^|k| C_k(I)): only the coefficients of the partitions.

Past the series: the holonomic method
-------------------------------------
1F1 of a matrix argument and its 2^m mixed derivatives satisfy a first-order linear system
along the ray t X_1; integrated from a point near 0 (where the series gives the start) it
reaches any t at a cost that barely depends on t. cdf_curve(..., method="auto") sums the
series while tr(t X_1) is below the trace from which pfq's own "auto" takes the method (25
from five eigenvalues on, 35, 60 and 1000 for four, three and two), and integrates beyond it:
the m = 5 figure runs that way out to the 1e-9 tail (tr X ~ 290, degree ~400 by the series:
hours), and prints where it switched. The method's values are accurate to about 1e-11
relative, so 1 - P carries an absolute error near 1e-11: enough for a 1e-9 tail. The white
case stays with the series: its equal eigenvalues are a singular point of the system, which
the method passes by spreading them and extrapolating, to about 1e-9 relative only (at t = 63
its 1 - P = 7.498e-7 against the series' 7.542e-7), at about the series' cost.

Run:  PYTHONPATH=build/release/python /usr/bin/python3 examples/wishart_largest_eigenvalue.py
"""
import argparse
import math
import os
import pathlib
import time

import mpmath
import numpy as np

import serix

def log_multivariate_gamma(m, a):
    """log Gamma_m(a) = m(m-1)/4 log(pi) + sum_{i=1..m} log Gamma(a - (i-1)/2)."""
    return m * (m - 1) / 4 * math.log(math.pi) + sum(math.lgamma(a - i / 2) for i in range(m))


def sigma_inverse_eigenvalues(sigma):
    return np.linalg.eigvalsh(np.linalg.inv(np.asarray(sigma, dtype=float)))


def kummer_curve(ts, nu, s, tolerance, method="series"):
    """1F1((m+1)/2; (nu+m+1)/2; t X_1) for every t of ts, X_1 = Sigma^-1 / 2 (eigenvalues s/2):
    one series of X_1, each t summed to its own degree (serix.pfq with scale), or one
    integration along the ray (method="holonomic")."""
    m = len(s)
    return serix.pfq([(m + 1) / 2], [(nu + m + 1) / 2], np.asarray(s) / 2, scale=ts,
                     tol=tolerance, method=method)


# The trace of t X_1 from which serix.pfq's "auto" takes the holonomic method, by the number
# of eigenvalues (one: never; five or more: 25).
SWITCH_TRACE = {1: math.inf, 2: 1000.0, 3: 60.0, 4: 35.0}
HOLONOMIC_TOLERANCE = 1e-11


def switch_point(nu, sigma):
    """The t from which cdf_curve(..., method="auto") integrates instead of summing."""
    s = sigma_inverse_eigenvalues(sigma)
    return 2 * SWITCH_TRACE.get(len(s), 25.0) / float(np.sum(s))


def kummer_log_curve(t, nu, s, tolerance, method):
    """log 1F1 on the curve and the degree of each point (-1: by the holonomic method)."""
    if method != "auto":
        r = kummer_curve(t, nu, s, tolerance if method == "series" else HOLONOMIC_TOLERANCE,
                         method)
        return r.log_abs, r.sign, r.degree
    near = t * float(np.sum(s)) / 2 < SWITCH_TRACE.get(len(s), 25.0)
    log_abs, sign = np.zeros(len(t)), np.ones(len(t))
    degree = np.full(len(t), -1, dtype=np.int64)
    if near.any():
        r = kummer_curve(t[near], nu, s, tolerance, "series")
        log_abs[near], sign[near], degree[near] = r.log_abs, r.sign, r.degree
    if (~near).any():
        r = kummer_curve(t[~near], nu, s, HOLONOMIC_TOLERANCE, "holonomic")
        log_abs[~near], sign[~near] = r.log_abs, r.sign
    return log_abs, sign, degree


def cdf_curve(ts, nu, sigma, tolerance=1e-14, method="series"):
    """P(lambda_max(W) < t) for W ~ W_m(nu, sigma) at every t of ts, and the degree each needed
    (-1 where the holonomic method gave it: method "holonomic", or "auto" past switch_point)."""
    s = sigma_inverse_eigenvalues(sigma)
    m = len(s)
    if nu <= m - 1:
        raise ValueError(f"nu must exceed m - 1 = {m - 1}, got {nu}")
    ts = np.asarray(ts, dtype=float)
    p, degrees = np.zeros(len(ts)), np.zeros(len(ts), dtype=np.int64)
    positive = ts > 0
    if not positive.any():
        return p, degrees
    t = ts[positive]
    log_abs, sign, degree = kummer_log_curve(t, nu, s, tolerance, method)
    if not np.all(sign == 1.0):
        raise ArithmeticError("a series of positive terms is not positive")
    log_constant = (log_multivariate_gamma(m, (m + 1) / 2)
                    - log_multivariate_gamma(m, (nu + m + 1) / 2))
    log_det = m * np.log(t / 2) + float(np.sum(np.log(s)))
    trace = t / 2 * float(np.sum(s))
    p[positive] = np.exp(log_constant + nu / 2 * log_det - trace + log_abs)
    degrees[positive] = degree
    return p, degrees


def largest_eigenvalue_cdf(t, nu, sigma, tolerance=1e-14):
    """P(lambda_max(W) < t) for W ~ W_m(nu, sigma), and the degree the series needed."""
    p, degrees = cdf_curve([t], nu, sigma, tolerance)
    return float(p[0]), int(degrees[0])


# The grid of the figure is one curve.
cdf_on_grid = cdf_curve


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


def end_of_tail(nu, sigma, tail):
    """The first whole t at which 1 - P itself falls below `tail` (the lower bound on it does
    earlier), from one curve by the series and then the holonomic method."""
    start = end_of_support(nu, sigma, tail)
    ts = np.arange(start, 4 * start + 1)
    p, _ = cdf_curve(ts, nu, sigma, method="auto")
    below = 1 - p < tail
    return float(ts[np.argmax(below)]) if below.any() else float(ts[-1])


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
    m = len(sigma)
    if m > 3:
        sigma_text = ("a rotation of diag(" + ", ".join(
            f"{v:g}" for v in np.round(1 / sigma_inverse_eigenvalues(sigma), 4)) + ")")
    top.set_title(f"Largest eigenvalue of $W_{m}(\\nu={nu}, \\Sigma)$, $\\Sigma$ = {sigma_text}",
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

# Five variables: Sigma^-1 with eigenvalues 1, 0.8, 0.6, 0.5, 0.4 in a fixed rotated basis, so
# that Sigma is not diagonal; and the white Wishart matrix (Sigma = I) of the same size.
SIGMA5_INVERSE_EIGENVALUES = [1.0, 0.8, 0.6, 0.5, 0.4]
NU5 = 10


def example_sigma5():
    rotation, _ = np.linalg.qr(np.random.default_rng(5).standard_normal((5, 5)))
    return rotation @ np.diag(1 / np.array(SIGMA5_INVERSE_EIGENVALUES)) @ rotation.T


def figure(nu, sigma, ts, samples, seed, path, method="series"):
    """Series (with method="auto": the series, then the holonomic method) and simulation on
    the grid ts, printed and drawn; the seconds the curve took."""
    started = time.perf_counter()
    simulated = simulate_largest_eigenvalue(nu, sigma, samples, seed)
    simulation_seconds = time.perf_counter() - started
    started = time.perf_counter()
    series, degrees = cdf_curve(ts, nu, sigma, method=method)
    series_seconds = time.perf_counter() - started
    bounds = np.array([tail_bounds(t, nu, sigma) if t > 0 else (1.0, 1.0) for t in ts])
    empirical = empirical_cdf(simulated, ts)
    se = np.sqrt(np.clip(series * (1 - series), 0.0, None) / samples)
    with np.errstate(divide="ignore", invalid="ignore"):
        z = np.where(se > 0, (empirical - series) / se, 0.0)
    m = len(sigma)
    print(f"W ~ W_{m}(nu={nu}, Sigma), Sigma eigenvalues {np.round(np.linalg.eigvalsh(sigma), 4)}")
    print(f"{'t':>8} {'series':>12} {'1 - series':>11} {'simulated':>10} {'z':>6} {'degree':>6}")
    for i in range(0, len(ts), max(1, len(ts) // 16)):
        print(f"{ts[i]:8.2f} {series[i]:12.8f} {1 - series[i]:11.3e} {empirical[i]:10.5f} "
              f"{z[i]:6.2f} {degrees[i]:6d}")
    inside = (1 - series[1:] >= bounds[1:, 0] * (1 - 1e-9)) & (1 - series[1:] <= bounds[1:, 1])
    print(f"largest |z| over {len(ts)} points: {np.max(np.abs(z)):.2f}; "
          f"tail within its bounds at {int(np.sum(inside))} of {len(ts) - 1} points; "
          f"degree needed up to {degrees.max()}")
    if method == "auto" and np.any(degrees < 0):
        print(f"the series up to t = {switch_point(nu, sigma):.4g} (tr X = "
              f"{SWITCH_TRACE.get(m, 25.0):g}), the holonomic method beyond it (degree -1)")
    print(f"series on the grid ({len(ts)} points, one series): {series_seconds:.2f} s; "
          f"simulation of {samples:,} matrices: {simulation_seconds:.2f} s")
    curve_ts = np.sort(simulated)
    curve = np.arange(1, len(curve_ts) + 1) / len(curve_ts)
    shown = curve_ts <= ts[-1]
    curve_ts, curve = curve_ts[shown], curve[shown]
    draw(ts, series, z, bounds, np.concatenate([[0.0], curve_ts]),
         np.concatenate([[0.0], curve]), nu, sigma, samples, path)
    print(f"figure: {path}")
    return series_seconds


def white_wishart_to_tail(m, nu, tail, points):
    """P(lambda_max < t) for Sigma = I on a grid out to where 1 - P falls below `tail`; the
    seconds the curve took. The end is found from two points of the tail, where the lower
    bound on it reaches `tail` and a little beyond, whose logarithm is continued linearly
    (it bends down, so the end lies beyond the crossing); the grid grows if it does not."""
    sigma = np.eye(m)
    t1 = end_of_support(nu, sigma, tail)
    t2 = t1 + 4.0
    p, _ = cdf_curve([t1, t2], nu, sigma)
    slope = (math.log(1 - p[1]) - math.log(1 - p[0])) / (t2 - t1)
    end = math.ceil(t2 + (math.log(tail) - math.log(1 - p[1])) / slope) if slope < 0 else 2 * t2
    while True:
        ts = np.linspace(0.0, end, points)
        started = time.perf_counter()
        p, degrees = cdf_curve(ts, nu, sigma)
        seconds = time.perf_counter() - started
        if 1 - p[-1] < tail:
            break
        end += 2.0
    crossing = ts[np.argmax(1 - p < tail)]
    print(f"white Wishart W_{m}(nu={nu}, I): 1 - P < {tail:g} from t = {crossing:.3g} on the "
          f"grid to t = {end:g} (1 - P = {1 - p[-1]:.3e} there, degree {degrees[-1]}); the curve "
          f"of {points} points: {seconds:.2f} s")
    return seconds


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
    parser.add_argument("--tail5", type=float, default=1e-9,
                        help="the m = 5 figure runs out to where 1 - P falls below this (the "
                             "series, then the holonomic method)")
    parser.add_argument("--white-tail", type=float, default=1e-6,
                        help="the white Wishart curve (m = 5) runs out to this upper tail")
    parser.add_argument("--out", default=str(here / "wishart_largest_eigenvalue.png"),
                        help="the m = 3 figure; the m = 5 one is written beside it (_m5)")
    args = parser.parse_args()

    nu, sigma = EXAMPLE_NU, np.array(EXAMPLE_SIGMA)
    end = args.end if args.end is not None else end_of_support(nu, sigma, args.tail)
    figure(nu, sigma, np.linspace(0.0, end, args.points), args.samples, args.seed, args.out)

    sigma5 = example_sigma5()
    end5 = args.end if args.end is not None else end_of_tail(NU5, sigma5, args.tail5)
    out = pathlib.Path(args.out)
    figure(NU5, sigma5, np.linspace(0.0, end5, args.points), args.samples, args.seed + 1,
           str(out.with_name(out.stem + "_m5" + out.suffix)), method="auto")

    white_wishart_to_tail(5, NU5, args.white_tail, args.points)


if __name__ == "__main__":
    main()
