# The extended evaluation: values beyond the range of doubles through log_abs, digits where the
# terms cancel, and the warning of evaluate() and degree_sums() exactly for the rows the double
# evaluation loses.

# log of exp(-2x) sum_{k <= m} (xy)^k / k! for xy > 0, by log-sum-exp over the terms.
log_scalar_series <- function(m, x, y) {
  k <- 0:m
  l <- k * log(x * y) - lgamma(k + 1)
  top <- max(l)
  -2 * x + top + log(sum(exp(l - top)))
}

test_that("a row beyond the range of doubles has the closed form's logarithm", {
  expect_warning(v <- evaluate(150, 2, 30, matrix(c(5, 0.1))), "1 of 2 rows.*row 1;")
  r <- evaluate_extended(150, 2, 30, matrix(c(5, 0.1)))
  expect_s3_class(r, "data.frame")
  expect_identical(names(r), c("value", "log_abs", "sign", "error", "degree", "converged",
                               "log_error", "rounding_limited"))
  want <- log_scalar_series(150, 30, 5)
  expect_lt(abs(r$log_abs[1] - want), 1e-12 * abs(want))
  expect_equal(r$value[1], exp(want), tolerance = 1e-11)
  expect_false(isTRUE(all.equal(v[1], r$value[1], tolerance = 1e-3)))  # the capped value
  expect_identical(r$sign, c(1, 1))
  expect_identical(r$degree, c(150L, 150L))
  # In range both evaluations agree to rounding.
  expect_equal(r$value[2], v[2], tolerance = 1e-14)
  # Beyond the largest double only log_abs carries the value: exp(-200) e^1000 = e^800.
  big <- evaluate_extended(1400, 2, 100, 10)
  expect_identical(big$value, Inf)
  expect_equal(big$log_abs, 800, tolerance = 1e-13)
})

test_that("the warning comes exactly when a row leaves the range, and names the rows", {
  x <- c(0.5, 0.3, 0.1)
  Y <- rbind(c(1, 2, 3), c(0.1, 0.2, 0.3))
  expect_no_warning(evaluate(30, 2, x, Y, p = 1.5, q = 3))
  expect_no_warning(evaluate(150, 2, 30, matrix(c(0.1, NA))))
  # The prefactor exp(-2 sum x) underflows for sum x above about 372.
  expect_warning(evaluate(5, 2, 400, matrix(c(0.001, 1, 2))),
                 "3 of 3 rows .*prefactor.*rows 1, 2 and 3;.*evaluate_extended")
  # A denominator at a pole: every row, and the extended evaluation refuses it naming them.
  expect_warning(evaluate(4, 2, 0.5, matrix(c(1, NA, 2)), q = -1),
                 "2 of 3 rows .*pole.*rows 1 and 3;")
  expect_error(evaluate_extended(4, 2, 0.5, matrix(c(1, NA, 2)), q = -1),
               "no value at rows 1 and 3: .*pole")
  # alpha < 0: the terms of each degree cancel (the series is 6598.1632678006867); the digit
  # request of the extended evaluation is the remedy, and the value keeps its bits.
  x4 <- rep(0.4, 4)
  Y4 <- rbind(rep(1.3, 4), rep(0.2, 4))
  expect_warning(lost <- evaluate(14, -0.45, x4, Y4, p = c(2.5, 1.25), q = 0.3),
                 "1 of 2 rows lost digits .*cancellation.*row 1;.*asked for digits")
  expect_identical(bits(lost[1]), bits(6598.710653003176))
  right <- evaluate_extended(14, -0.45, x4, Y4[1, , drop = FALSE], p = c(2.5, 1.25), q = 0.3,
                             digits = 14)
  expect_equal(right$value, 6598.1632678006867, tolerance = 1e-13)
  # The values under the warning are still those of the double evaluation, bit for bit.
  w <- suppressWarnings(evaluate(150, 2, 30, matrix(c(5, 0.1))))
  expect_identical(bits(w[2]), bits(evaluate(150, 2, 30, 0.1)))
  expect_null(attributes(w))
})

# The value and the warnings of an expression, the warnings muffled.
with_warnings <- function(expr) {
  caught <- list()
  value <- withCallingHandlers(expr, warning = function(w) {
    caught[[length(caught) + 1L]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = caught)
}

test_that("degree_sums warns for exactly the rows evaluate warns for, in the same form", {
  # (arguments, what the warning says): a capped product, an underflowed prefactor, a pole
  # with a missing row, more rows than are named, and rows in range.
  cases <- list(
    list(list(150, 2, 30, matrix(c(5, 0.1))), "1 of 2 rows .*capped.*: row 1;"),
    list(list(5, 2, 400, matrix(c(0.001, 1, 2))), "3 of 3 rows .*prefactor.*rows 1, 2 and 3;"),
    list(list(4, 2, 0.5, matrix(c(1, NA, 2)), q = -1), "2 of 3 rows .*pole.*rows 1 and 3;"),
    list(list(150, 2, 30, matrix(c(0.1, rep(5, 12)))),
         "12 of 13 rows .*rows 2, 3, 4, 5, 6 and 7 more;"),
    list(list(30, 2, c(0.5, 0.3, 0.1), rbind(c(1, 2, 3), c(0.1, 0.2, 0.3)), p = 1.5, q = 3),
         NA))
  for (cs in cases) {
    label <- deparse(cs[[1L]])
    v <- with_warnings(do.call("evaluate", cs[[1L]]))
    d <- with_warnings(do.call("degree_sums", cs[[1L]]))
    if (is.na(cs[[2L]])) {
      expect_length(v$warnings, 0L)
      expect_length(d$warnings, 0L)
      next
    }
    expect_length(d$warnings, 1L)
    w <- d$warnings[[1L]]
    expect_identical(class(w), class(v$warnings[[1L]]), label = label)
    expect_identical(w$call[[1L]], quote(degree_sums), label = label)
    expect_match(conditionMessage(w), cs[[2L]], label = label)
    expect_match(conditionMessage(w), "; their per-degree sums are not those of the series. ",
                 fixed = TRUE, label = label)
    # Apart from what it says of the results, the same message as evaluate's.
    expect_identical(sub("their per-degree sums are not those of the series",
                         "these values are not the series", conditionMessage(w), fixed = TRUE),
                     conditionMessage(v$warnings[[1L]]), label = label)
    # The sums under the warning are unchanged: added in increasing degree they are the values,
    # and the matrix carries its dimensions and names only.
    expect_identical(names(attributes(d$value)), c("dim", "dimnames"), label = label)
    added <- apply(d$value, 1L, function(row) Reduce(function(acc, s) s + acc, row, 0))
    kept <- !is.na(v$value)
    expect_identical(is.na(added), !kept, label = label)
    expect_identical(bits(added[kept]), bits(v$value[kept]), label = label)
  }
})

test_that("digits give the correct digits where the alternating terms cancel", {
  # exp(-20) sum_{k <= 100} (-10)^k / k!: the truncation beyond 100 is below 1e-57 of exp(-30).
  plain <- evaluate_extended(100, 2, 10, -1)
  r <- evaluate_extended(100, 2, 10, -1, digits = 15)
  expect_true(r$converged)
  expect_lte(r$error, 1e-12 * abs(r$value))
  expect_lt(abs(r$value - exp(-30)), 1e-12 * exp(-30))
  # Without the request about 8 digits survive, and the error estimate says so.
  expect_gt(plain$error, 1e-12 * plain$value)
  expect_gte(plain$error, abs(plain$value - exp(-30)))
})

test_that("an error below the doubles is kept in log_error and never called converged", {
  # exp(-1150): the double sum of exp(-150) has lost even its sign; its error, about
  # exp(-881), is below the range of a double but above the value.
  r <- evaluate_extended(1000, 2, 500, -0.3)
  expect_identical(r$error, 0)
  expect_gt(r$log_error, r$log_abs)
  expect_false(r$converged)
  expect_true(r$rounding_limited)
  d <- evaluate_extended(1000, 2, 500, -0.3, digits = 15)
  expect_identical(d$sign, 1)
  expect_lt(abs(d$log_abs + 1150), 1e-12)
  expect_true(d$converged)
})

test_that("tol picks a degree per row; NA rows give NA; threads change no bit", {
  x <- c(0.5, 0.3, 0.1)
  Y <- rbind(small = c(0.1, 0.2, 0.3), missing = c(NA, 1, 1), large = c(2, 3, 4))
  r <- evaluate_extended(150, 2, x, Y, p = 1.5, q = 3, tol = 1e-14)
  expect_identical(rownames(r), rownames(Y))
  expect_true(all(r[c(1, 3), "converged"]))
  expect_lt(r$degree[1], r$degree[3])
  expect_lt(r$degree[3], 150L)
  expect_true(all(is.na(unlist(r[2, ]))))
  full <- evaluate(150, 2, x, Y, p = 1.5, q = 3)
  expect_equal(r$value[c(1, 3)], full[c(1, 3)], tolerance = 1e-13, ignore_attr = TRUE)
  threaded <- evaluate_extended(150, 2, x, Y, p = 1.5, q = 3, tol = 1e-14, threads = 3L)
  expect_identical(lapply(threaded, bits), lapply(r, bits))
  expect_identical(dim(evaluate_extended(5, 2, x, matrix(0, 0, 3))), c(0L, 8L))
})

test_that("bad arguments of the extended evaluation are refused with their names", {
  cases <- list(
    list(list(tol = -1), "'tol' must be a finite number >= 0, got -1"),
    list(list(tol = NaN), "'tol' must be a finite number >= 0, got NaN"),
    list(list(tol = Inf), "'tol' must be a finite number >= 0, got Inf"),
    list(list(tol = c(1e-3, 1e-4)), "'tol' must be NULL or a single number"),
    list(list(tol = "1e-3"), "'tol' must be NULL or a single number"),
    list(list(digits = 16), "'digits' is too large: at most 15, got 16"),
    list(list(digits = -1), "'digits' must be at least 0"),
    list(list(digits = 2.5), "'digits' must be a whole number, got 2.5"),
    list(list(digits = "9"), "'digits' must be a single whole number"),
    list(list(alpha = Inf), "'alpha' must be finite"),
    list(list(max_degree = -1), "'max_degree' must be 0 or more, got -1"),
    list(list(Y = c(1, 2)), "'Y' given as a vector is one row"),
    list(list(threads = 0L), "'threads' must be at least 1"))
  base <- list(max_degree = 10, alpha = 2, x = c(0.5, 0.3, 0.1), Y = c(1, 2, 3))
  for (cs in cases) {
    err <- tryCatch(do.call("evaluate_extended", modifyList(base, cs[[1L]])), error = identity)
    expect_match(conditionMessage(err), cs[[2L]], label = deparse(cs[[1L]]))
    expect_identical(err$call[[1L]], quote(evaluate_extended))
  }
})
