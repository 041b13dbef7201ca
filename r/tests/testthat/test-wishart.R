# The distribution of the largest Wishart eigenvalue from the series against simulation with
# stats::rWishart, and for one variable against the chi-square distribution.

source(system.file("examples", "wishart_largest_eigenvalue.R", package = "serix"), local = TRUE)

test_that("for one variable the series is the chi-square distribution function", {
  for (t in c(0.5, 3, 10, 25)) for (nu in c(1, 4, 9))
    expect_equal(largest_eigenvalue_cdf(t, nu, matrix(1.5))[["p"]], pchisq(t / 1.5, nu),
                 tolerance = 1e-11)
})

test_that("for three variables the series agrees with simulation", {
  skip_on_cran()
  set.seed(20240601)
  Sigma <- matrix(c(2, 0.5, 0.2, 0.5, 1.5, 0.3, 0.2, 0.3, 1), 3)
  r <- compare_with_simulation(c(6, 10, 15, 22, 35), 8, Sigma, 20000)
  expect_true(all(abs(r$z) < 4), label = paste(format(r$z, digits = 3), collapse = " "))
  expect_true(all(diff(r$series) > 0) && r$series[1] > 0 && r$series[5] < 1)
})
