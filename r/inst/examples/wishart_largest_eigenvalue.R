# The distribution of the largest eigenvalue of a real Wishart matrix, from the series, checked
# against a simulation with stats::rWishart.
#
# For W ~ W_m(nu, Sigma), nu > m - 1,
#
#   P(lambda_max(W) < t) = Gamma_m((m+1)/2) / Gamma_m((nu+m+1)/2)
#                          * det(X)^(nu/2) * 1F1(nu/2; (nu+m+1)/2; -X),    X = (t/2) Sigma^-1,
#
# with Gamma_m the multivariate gamma function and 1F1 of one matrix argument for real matrices
# (alpha = 2). Kummer's relation 1F1(a; b; -X) = etr(-X) 1F1(b-a; b; X) makes every term
# positive. Passing x = eigenvalues of X/2 with the row y = (2, ..., 2) turns the sum into
# 1F1((m+1)/2; (nu+m+1)/2; X) (C_k is homogeneous of degree |k|, so
# C_k(x) C_k(2, ..., 2) / C_k(1, ..., 1) = C_k(X)) and the prefactor exp(-2 sum x) into
# etr(-X): serix_evaluate returns 1F1(nu/2; (nu+m+1)/2; -X) itself.
#
# Run: Rscript wishart_largest_eigenvalue.R   (from this directory, with serix installed)

log_multivariate_gamma <- function(m, a) {
  m * (m - 1) / 4 * log(pi) + sum(lgamma(a - (seq_len(m) - 1) / 2))
}

# Whether the per-degree sums look like the series: finite, positive, rising to one peak and
# falling after it. Far out, a coefficient underflows to 0 (the sums become 0) or a Jack value
# overflows and is capped (a spurious spike); either shows here.
series_in_range <- function(sums) {
  if (!all(is.finite(sums)) || !all(sums > 0)) return(FALSE)
  peak <- which.max(sums)
  all(diff(sums[seq_len(peak)]) >= 0) && all(diff(sums[peak:length(sums)]) <= 0)
}

# P(lambda_max(W) < t) and the degree it needed: the degree grows by half until the last five
# per-degree sums hold less than `tolerance` of the value (all terms are positive, so they bound
# what the truncation still changes). 170 keeps 1/|k|! within the range of doubles.
largest_eigenvalue_cdf <- function(t, nu, Sigma, tolerance = 1e-12, degree = 16L,
                                   degree_limit = 170L) {
  if (t <= 0) return(c(p = 0, degree = 0))
  s <- eigen(solve(Sigma), symmetric = TRUE, only.values = TRUE)$values
  m <- length(s)
  if (nu <= m - 1) stop("nu must exceed m - 1 = ", m - 1)
  log_constant <- log_multivariate_gamma(m, (m + 1) / 2) -
    log_multivariate_gamma(m, (nu + m + 1) / 2) + nu / 2 * sum(log(s * t / 2))
  repeat {
    sums <- serix::degree_sums(degree, 2, s * t / 4, rep(2, m), p = (m + 1) / 2,
                               q = (nu + m + 1) / 2)[1, ]
    if (!series_in_range(sums))
      stop("at t = ", t, " the series leaves the range of doubles before degree ", degree)
    value <- Reduce(function(acc, s) s + acc, sums, 0)  # in increasing degree, as evaluate()
    if (sum(utils::tail(sums, 5)) <= tolerance * value)
      return(c(p = exp(log_constant) * value, degree = degree))
    if (degree >= degree_limit)
      stop("at t = ", t, " the series has not converged by degree ", degree)
    degree <- min(degree_limit, degree + degree %/% 2L)
  }
}

# The largest eigenvalues of `samples` draws of W_m(nu, Sigma).
simulate_largest_eigenvalue <- function(samples, nu, Sigma) {
  W <- stats::rWishart(samples, nu, Sigma)
  apply(W, 3L, function(w) eigen(w, symmetric = TRUE, only.values = TRUE)$values[1L])
}

# Series and simulation side by side at `ts`, with the difference in standard errors.
compare_with_simulation <- function(ts, nu, Sigma, samples) {
  simulated <- simulate_largest_eigenvalue(samples, nu, Sigma)
  series <- vapply(ts, function(t) largest_eigenvalue_cdf(t, nu, Sigma)[["p"]], 0)
  empirical <- vapply(ts, function(t) mean(simulated < t), 0)
  data.frame(t = ts, series = series, simulated = empirical,
             z = (empirical - series) / sqrt(series * (1 - series) / samples))
}

if (sys.nframe() == 0L) {
  set.seed(20240601)
  Sigma <- matrix(c(2, 0.5, 0.2, 0.5, 1.5, 0.3, 0.2, 0.3, 1), 3)
  print(compare_with_simulation(c(5, 10, 15, 20, 25, 30, 40), 8, Sigma, 20000), digits = 6)
}
