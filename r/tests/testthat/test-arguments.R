# Arguments outside the data model are refused with an error naming the argument; missing
# values give NA for the rows they touch.

test_that("bad arguments are refused with the argument's name", {
  x <- c(0.5, 0.3)
  Y <- rbind(c(1, 2), c(3, 4))
  cases <- list(
    list(list(-1, 2, x, Y), "'max_degree' must be 0 or more, got -1"),
    list(list(2.5, 2, x, Y), "'max_degree' must be a whole number, got 2.5"),
    list(list(NA, 2, x, Y), "'max_degree' must be a single whole number"),
    list(list(NA_real_, 2, x, Y), "'max_degree' must be a whole number, got NA"),
    list(list(c(1, 2), 2, x, Y), "'max_degree' must be a single whole number"),
    list(list("3", 2, x, Y), "'max_degree' must be a single whole number"),
    list(list(Inf, 2, x, Y), "'max_degree' must be at most 2147483645, got Inf"),
    list(list(3e9, 2, x, Y), "'max_degree' must be at most 2147483645, got 3e\\+09"),
    list(list(TRUE, 2, x, Y), "'max_degree' must be a single whole number, got a vector of type logical"),
    list(list(3, NaN, x, Y), "'alpha' must be finite, got NaN"),
    list(list(3, NA_real_, x, Y), "'alpha' must be finite, got NA"),
    list(list(3, -Inf, x, Y), "'alpha' must be finite, got -Inf"),
    list(list(3, c(1, 2), x, Y), "'alpha' must be a single number"),
    list(list(3, 1i, x, Y), "'alpha' must be a single number"),
    list(list(3, 2, numeric(), Y), "'x' must hold at least one eigenvalue"),
    list(list(3, 2, "a", Y), "'x' must be a numeric vector"),
    list(list(3, 2, diag(2), Y), "'x' must be a numeric vector, got a matrix"),
    list(list(3, 2, x, c(1, 2, 3)),
         "'Y' given as a vector is one row, and each row of 'Y' must hold 2 values, one for each eigenvalue of x, got 3 values"),
    list(list(3, 2, x, cbind(Y, 1)),
         "each row of 'Y' must hold 2 values, one for each eigenvalue of x, got 3 columns"),
    list(list(3, 2, x, Y[, 1, drop = FALSE]),
         "each row of 'Y' must hold 2 values, one for each eigenvalue of x, got 1 column"),
    list(list(3, 2, x, data.frame(Y)), "'Y' must be a numeric matrix.*data frame"),
    list(list(3, 2, x, Y > 1), "'Y' must be a numeric matrix"),
    list(list(3, 2, x, array(1, c(2, 2, 2))), "'Y' must be a matrix"),
    list(list(3, 2, x, Y, p = "1"), "'p' must be a numeric vector"),
    list(list(3, 2, x, Y, q = list(1)), "'q' must be a numeric vector"),
    list(list(3, 2, x, Y, threads = 0L), "'threads' must be at least 1"),
    list(list(3, 2, x, Y, threads = 1.5), "'threads' must be a whole number"),
    list(list(3, 2, x, Y, threads = NA_integer_), "'threads' must be a whole number"))
  for (cs in cases) {
    for (f in c(evaluate, degree_sums))
      expect_error(do.call(f, cs[[1L]]), cs[[2L]], label = deparse(cs[[1L]]))
  }
})

test_that("the error is the caller's, and storage that cannot be had is one", {
  err <- tryCatch(evaluate(-1, 2, 1, 1), error = identity)
  expect_identical(err$call[[1L]], quote(evaluate))
  expect_error(evaluate(1e9, 2, c(1, 2, 3), c(1, 2, 3)), "needs more working storage")
  expect_error(degree_sums(20000, 2, 1:6 / 10, 1:6), "working storage")
})

test_that("accepted shapes: integers, one row as a vector, NULL parameters, no rows", {
  expect_identical(evaluate(5L, 2L, 1:2, 1:2, p = 1L, q = NULL),
                   evaluate(5, 2, c(1, 2), matrix(c(1, 2), 1), p = 1, q = numeric()))
  expect_identical(evaluate(5, 2, matrix(c(0.1, 0.2), 1), c(1, 1)),
                   evaluate(5, 2, c(0.1, 0.2), c(1, 1)))
  expect_identical(evaluate(5, 2, c(0.1, 0.2), matrix(0, 0, 2)), numeric())
  expect_identical(dim(degree_sums(5, 2, c(0.1, 0.2), matrix(0, 0, 2))), c(0L, 6L))
  # alpha may be zero or negative: the series is defined by its recurrences.
  expect_true(is.numeric(evaluate(4, -0.5, c(0.1, 0.2), c(1, 2))))
})

test_that("NA or NaN in a row gives NA for that row only; in x, p or q for every row", {
  Y <- rbind(c(1, 2, 3), c(NA, 2, 3), c(0.5, NaN, 1), c(0.1, 0.2, 0.3))
  x <- c(0.5, 0.3, 0.1)
  v <- evaluate(10, 2, x, Y, p = 1.5, q = 3)
  expect_identical(v[c(2, 3)], c(NA_real_, NA_real_))
  expect_identical(bits(v[c(1, 4)]), bits(evaluate(10, 2, x, Y[c(1, 4), ], p = 1.5, q = 3)))
  expect_identical(degree_sums(4, 2, x, Y)[2, ], rep(NA_real_, 5), ignore_attr = TRUE)
  for (a in list(list(x = c(NA, 0.3, 0.1)), list(p = NaN), list(q = c(3, NA)))) {
    args <- modifyList(list(max_degree = 10, alpha = 2, x = x, Y = Y, p = 1.5, q = 3), a)
    expect_identical(do.call(evaluate, args), rep(NA_real_, 4))
  }
})
