# Closed forms of the series and facts of its per-degree sums.

# The one-variable series exp(-2x) sum_{k <= max} prod (p)_k / prod (q)_k (xy)^k / k!, summed
# term after term in double; it does not depend on alpha.
scalar_series <- function(max_degree, x, y, p, q) {
  term <- 1
  total <- 1
  for (k in seq_len(max_degree)) {
    term <- term * prod(p + k - 1) / prod(q + k - 1) * (x * y) / k
    total <- total + term
  }
  exp(-2 * x) * total
}

test_that("one variable gives the scalar series for any alpha", {
  cases <- list(
    list(max = 25, x = 0.7, y = c(-1, 0.5, 2), p = 1.5, q = 3),
    list(max = 40, x = 1.2, y = c(3, -2), p = c(0.5, 2), q = 1.5),
    list(max = 30, x = 0.4, y = 1, p = numeric(), q = numeric()),
    list(max = 12, x = 2, y = c(1, -1), p = -3, q = 0.5))        # terminates at degree 3
  for (alpha in c(2, 1, 0.25, -1.5)) for (cs in cases) {
    want <- vapply(cs$y, function(y) scalar_series(cs$max, cs$x, y, cs$p, cs$q), 0)
    got <- evaluate(cs$max, alpha, cs$x, matrix(cs$y), cs$p, cs$q)
    expect_equal(got, want, tolerance = 1e-13, label = paste("alpha", alpha))
  }
})

test_that("matrix arguments give exp(sum x) and det(I - X)^-a at a row of ones", {
  x <- c(0.3, 0.2, 0.1)
  for (alpha in c(2, 1, 0.5)) {
    # 0F0(X) = etr(X): the prefactor leaves exp(-sum x).
    expect_equal(evaluate(40, alpha, x, c(1, 1, 1)), exp(-sum(x)), tolerance = 1e-15)
    # 1F0(a; X) = det(I - X)^-a, independent of alpha.
    expect_equal(evaluate(120, alpha, x, c(1, 1, 1), p = 1.5),
                 exp(-2 * sum(x)) * prod(1 - x)^-1.5, tolerance = 1e-13)
    # a = -2: the series ends at degree 2n, exactly det(I - X)^2.
    expect_equal(evaluate(6, alpha, x, c(1, 1, 1), p = -2),
                 exp(-2 * sum(x)) * prod(1 - x)^2, tolerance = 1e-14)
  }
})

test_that("degree sums added in increasing degree are the value, bit for bit", {
  Y <- rbind(c(1.2, 0.4, 2.2), c(1, 1, 1), c(-0.5, 0.25, 3), c(NA, 1, 2))
  rownames(Y) <- c("a", "b", "c", "d")
  d <- degree_sums(12, 2, c(0.5, 0.3, 0.1), Y, p = 1.5, q = 3)
  v <- evaluate(12, 2, c(0.5, 0.3, 0.1), Y, p = 1.5, q = 3)
  expect_identical(dim(d), c(4L, 13L))
  expect_identical(dimnames(d), list(rownames(Y), paste0("degree_", 0:12)))
  expect_identical(names(v), rownames(Y))
  added <- apply(d, 1L, function(row) Reduce(function(acc, s) s + acc, row, 0))
  expect_identical(bits(added[1:3]), bits(v[1:3]))
  expect_true(all(is.na(d["d", ])) && is.na(v[["d"]]))
  # Degree 0 is the prefactor alone.
  expect_equal(d[1:3, "degree_0"], rep(exp(-1.8), 3), ignore_attr = TRUE, tolerance = 1e-15)
})
