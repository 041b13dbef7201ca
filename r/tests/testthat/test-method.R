# pfq(method =, gradient =): the holonomic method gives the values the other front ends give
# for the same call (the figures below are those of Python's serix.pfq), "auto" takes it past
# the series' reach, and the gradient against the derivative of the confluent function.

test_that("the holonomic method gives the values of the other front ends", {
  x <- c(50, 40, 30, 25, 20)
  r <- pfq(3, 8, x, method = "holonomic")
  expect_equal(r$degree, -1L)
  expect_equal(r$log_abs, 111.14813784813299, tolerance = 1e-14)
  expect_true(r$converged)
  # "auto" takes it here (tr X = 165 with five eigenvalues), for the whole curve too.
  curve <- pfq(3, 8, x, scale = c(0.5, 1, 2))
  expect_equal(curve$degree, rep(-1L, 3))
  expect_equal(curve$log_abs, c(45.81712446878084, 111.14813784813298, 258.81956358694174),
               tolerance = 1e-14)
  # Negative X by Kummer's relation.
  expect_equal(pfq(3, 8, -x, method = "holonomic")$log_abs, -28.96518949463507, tolerance = 1e-13)
  # Where the series reaches, both agree to the method's tolerance.
  small <- c(2, 1.5, 1)
  expect_equal(pfq(2, 7, small, method = "holonomic")$value,
               pfq(2, 7, small, method = "series")$value, tolerance = 1e-10)
})

test_that("0F1 and 2F1 go by their own systems, with the values of the other front ends", {
  # "auto" takes the method for both here (the figures are those of Python's serix.pfq).
  r <- pfq(numeric(0), 4.5, c(1500, 900, 600))
  expect_equal(r$degree, -1L)
  expect_equal(r$log_abs, 150.99361564551296, tolerance = 1e-14)
  near_one <- pfq(c(1.5, 2.25), 4.5, c(0.9, 0.5, 0.2))
  expect_equal(near_one$degree, -1L)
  expect_equal(near_one$log_abs, 1.9014209229062777, tolerance = 1e-14)
  # 2F1 at -50 t, where its series diverges: one curve.
  curve <- pfq(c(1.5, 2.25), 4.5, -50, scale = c(0.5, 1, 20))
  expect_equal(curve$log_abs, c(-3.417898984089318, -4.308663319611857, -8.561512296979025),
               tolerance = 1e-14)
  expect_true(all(curve$converged))
  expect_error(pfq(c(1.5, 2.25), 4.5, c(0.5, 0.2), scale = c(1, 2), method = "holonomic"),
               "below 1 for 2F1")
  expect_error(pfq(numeric(0), 4.5, c(-3, -1), method = "holonomic"), "positive for 0F1")
})

test_that("a call the method does not apply to is refused naming why", {
  expect_error(pfq(c(1, 2, 4), 3, c(0.5, 0.4, 0.3), method = "holonomic"), "evaluates 0F1, 1F1 and 2F1")
  expect_error(pfq(c(1, 2), 3, c(50, 40, 30), method = "holonomic"), "below 1 for 2F1")
  expect_error(pfq(1, 3, c(50, -40, 30), method = "holonomic"), "of one sign")
  expect_error(pfq(1, 3, c(5, 4), method = "holonomic", max_degree = 20), "max_degree truncates")
  expect_error(pfq(1, 0.2, c(5, 4), method = "holonomic"), "c > \\(m - 1\\) / alpha")
  expect_error(pfq(1, 3, c(5, 4), method = "holonomic", digits = 12), "digits asks for the series")
  expect_error(pfq(1, 3, 1, method = "fast"), "'method' must be \"auto\", \"series\" or \"holonomic\"")
  expect_error(pfq(1, 3, 1, method = 2), "'method' must be")
  expect_error(pfq(1, 3, 1, gradient = NA), "'gradient' must be TRUE or FALSE")
  # "auto" falls back to the series where the method does not apply.
  expect_gt(pfq(c(1, 2), 3, c(0.5, 0.4))$degree, 0L)
})

test_that("the holonomic method carries the gradient with its error estimate", {
  # Its own first derivatives along the ray: the series' gradient to the method's tolerance.
  for (x in list(c(30, 20, 15), c(-6, -4, 0), c(12, 12, 3))) {
    series <- pfq(1, 8, x, method = "series", tol = 1e-15, gradient = TRUE)
    holonomic <- pfq(1, 8, x, method = "holonomic", tol = 1e-10, gradient = TRUE)
    expect_equal(holonomic$degree, -1L)
    difference <- abs(holonomic$gradient - series$gradient)
    expect_true(all(difference <= 1e-9 * (1 + abs(series$gradient))))
    expect_true(all(difference <= holonomic$gradient_error + 1e-14))
    expect_null(series$gradient_error)
  }
})

test_that("the gradient is d log|value| / dx", {
  # d/dx log 1F1(a; c; x) = (a / c) 1F1(a + 1; c + 1; x) / 1F1(a; c; x).
  for (x in c(0.7, 6, 900)) {
    g <- pfq(1.5, 3.25, x, tol = 1e-15, gradient = TRUE)$gradient
    ref <- 1.5 / 3.25 * exp(pfq(2.5, 4.25, x, tol = 1e-15)$log_abs - pfq(1.5, 3.25, x, tol = 1e-15)$log_abs)
    expect_equal(as.vector(g), ref, tolerance = 2e-13)
  }
  # The exponential row c 1_n without parameters: c T_(K-1)(c s) / T_K(c s) - 2 in every
  # column, here far below the double range (value e^-1225).
  r <- evaluate_extended(400, 2, c(400, 300), c(0.25, 0.25), tol = 1e-14,
                         gradient = TRUE)
  expect_equal(dim(r$gradient), c(1L, 2L))
  u <- 0.25 * 700
  K <- r$degree
  logT <- function(K) { l <- (0:K) * log(u) - lgamma(0:K + 1); max(l) + log(sum(exp(l - max(l)))) }
  expect_equal(as.vector(r$gradient), rep(0.25 * exp(logT(K - 1) - logT(K)) - 2, 2), tolerance = 1e-13)
  # With scale, a row per entry: at t = 0 the gradient at 0, a / c.
  curve <- pfq(1.5, 4, c(0.9, 0.4), scale = c(0, 1), gradient = TRUE)
  expect_equal(dim(curve$gradient), c(2L, 2L))
  expect_equal(curve$gradient[1, ], c(1.5 / 4, 1.5 / 4), tolerance = 1e-15)
  expect_equal(curve$gradient[2, ], pfq(1.5, 4, c(0.9, 0.4), gradient = TRUE)$gradient[1, ],
               tolerance = 1e-13)
})

test_that("the two-argument curve gives the gradient at each scaled first argument", {
  x <- c(0.7, 0.4)
  Y <- rbind(c(1, 0.5), c(0.3, 0.2))
  t <- c(0.5, 3)
  r <- evaluate_extended(60, 2, x, Y, 1.5, 3.5, scale = t, gradient = TRUE)
  expect_equal(dim(r$gradient), c(4L, 2L))
  for (j in seq_along(t)) {
    direct <- evaluate_extended(60, 2, t[j] * x, Y, 1.5, 3.5, gradient = TRUE)$gradient
    expect_equal(r$gradient[r$t == t[j], ], direct, tolerance = 1e-13, ignore_attr = TRUE)
  }
})
