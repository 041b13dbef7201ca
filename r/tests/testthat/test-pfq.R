# pfq(): one variable against closed forms, the two-argument series at a row of ones, the curve
# of scale= against its points one by one, and the errors that name what is wrong.

test_that("one variable is the scalar series", {
  r <- pfq(1, 2, 1, tol = 1e-15)
  expect_true(abs(r$value - (exp(1) - 1)) <= r$error + 4e-16 * exp(1))
  # 0F1(; 1/2; x^2/4) = cosh(x)
  r <- pfq(numeric(), 0.5, 2.25 / 4, tol = 1e-15)
  expect_true(abs(r$value - cosh(1.5)) <= r$error + 4e-16 * cosh(1.5))
})

test_that("the two-argument series at a row of ones undoes its prefactor", {
  X <- rbind(c(0.8, 0.6, 0.3), c(1.5, 1.5, 1.5))
  one <- pfq(c(1.5, 0.75), c(2.5, 3.5), X, max_degree = 40)
  for (i in 1:2) {
    two <- evaluate_extended(40, 2, X[i, ], c(1, 1, 1), c(1.5, 0.75), c(2.5, 3.5))
    undo <- exp(2 * sum(X[i, ]))
    expect_true(abs(one$value[i] - two$value * undo) <=
                  one$error[i] + two$error * undo + 1e-15 * one$value[i])
  }
})

test_that("scale gives every point of the curve", {
  X <- c(1.2, 0.7, 0.3)
  t <- c(0, 0.5, 2, 10)
  curve <- pfq(2, 6.5, X, scale = t)
  expect_equal(nrow(curve), 4L)
  expect_equal(curve$value[1], 1)
  for (j in 2:4) {
    own <- pfq(2, 6.5, t[j] * X)
    expect_true(abs(curve$value[j] - own$value) <= curve$error[j] + own$error)
  }
})

test_that("digits give the value where the terms cancel", {
  # 1F1(2; 3; -40) = (1 - 41 exp(-40)) / 800 cancels about 20 digits in double.
  want <- (1 - 41 * exp(-40)) / 800
  plain <- pfq(2, 3, -40, max_degree = 250)
  asked <- pfq(2, 3, -40, max_degree = 250, digits = 14)
  expect_true(plain$error > 1e-13 * want)
  expect_true(asked$converged)
  expect_true(abs(asked$value - want) <= 2e-15 * want)
})

test_that("threads give the same bits", {
  X <- rbind(c(0.3, 0.2, 0.1), c(2, 2, 2), c(-9, -5, -2), c(5, 1, 0.5), c(1, -2, 0.5))
  one <- pfq(1.5, 4, X, tol = 1e-13)
  for (threads in c(2L, 4L)) expect_identical(pfq(1.5, 4, X, tol = 1e-13, threads = threads), one)
})

test_that("the curves of several X are, bit for bit, those of each X alone", {
  X <- rbind(c(0.3, 0.2, 0.1), c(2, 2, 2), c(-4, -2.5, -1), c(6, 2, 0.5))
  t <- c(0, 0.5, 1, 2)
  alone <- lapply(1:4, function(i) pfq(1.5, 4, X[i, ], tol = 1e-13, scale = t))
  for (threads in c(1L, 3L)) {
    all <- pfq(1.5, 4, X, tol = 1e-13, scale = t, threads = threads)
    expect_identical(all$row, rep(1:4, each = 4L))
    for (i in 1:4)
      for (field in c("value", "log_abs", "error", "degree", "converged"))
        expect_identical(all[[field]][all$row == i], alone[[i]][[field]])
  }
})

test_that("bad input says what is wrong", {
  expect_error(pfq(1, 2, 1, digits = 16), "'digits'")
  expect_error(pfq(1, 2, 1, threads = 0), "'threads'")
  expect_error(pfq(1, 2, numeric()), "'x' is empty")
  expect_error(pfq(1, 2, "a"), "'x' must be a numeric")
  expect_error(pfq(1, 2, 1, scale = c(1, -1)), "'scale' must hold finite numbers >= 0")
  expect_error(pfq(1, 2, 1, scale = NaN), "'scale' must hold finite numbers >= 0")
  expect_error(pfq(1, 2, 1, tol = 0), "'max_degree' may be NULL only with a tolerance")
  expect_error(pfq(c(1, 1, 1), numeric(), 1), "does not converge")
})

test_that("scale gives every point of the two-argument curve", {
  x <- c(0.9, 0.5, 0.2)
  Y <- rbind(c(1.2, 0.4, 2.2), c(-1.5, -0.5, -1))
  t <- c(0, 0.5, 2, 6)
  curve <- evaluate_extended(80, 2, x, Y, 1.5, c(3.5, 2), scale = t)
  expect_equal(nrow(curve), 8L)
  expect_equal(curve$row, rep(1:2, each = 4))
  expect_equal(curve$t, rep(t, 2))
  for (j in seq_along(t)) {
    own <- evaluate_extended(80, 2, t[j] * x, Y, 1.5, c(3.5, 2))
    for (i in 1:2) {
      k <- (i - 1) * 4 + j
      expect_true(abs(curve$value[k] - own$value[i]) <=
                    curve$error[k] + own$error[i] + 1e-15 * abs(own$value[i]))
    }
  }
  expect_error(evaluate_extended(10, 2, x, Y, scale = c(1, -1)),
               "'scale' must hold finite numbers >= 0, got -1 at index 2")
  expect_error(evaluate_extended(10, 2, x, Y, scale = NaN), "'scale' must hold finite numbers")
  expect_error(evaluate_extended(10, 2, x, Y, scale = numeric()), "'scale' must be a non-empty")
})
