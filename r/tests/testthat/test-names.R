# The package's names and shapes as R users meet them: attaching it masks nothing of the
# packages a session commonly has, and with one eigenvalue a vector holds one row per value.

test_that("the exported names mask no function of common packages", {
  common <- c("base", "stats", "utils", "methods", "graphics", "grDevices", "evaluate",
              "testthat", "knitr", "rmarkdown", "Rcpp")
  present <- common[vapply(common, requireNamespace, logical(1), quietly = TRUE)]
  exported <- getNamespaceExports("serix")
  for (pkg in present)
    expect_identical(intersect(exported, getNamespaceExports(pkg)), character(), label = pkg)
  expect_setequal(exported, c("serix_evaluate", "serix_degree_sums", "serix_evaluate_extended",
                              "degree_sums", "evaluate_extended", "pfq"))
})

test_that("with one eigenvalue a vector is one row per value, named by its names", {
  y <- c(a = 1, b = 2.5, c = -1, d = 0)
  x <- 0.5
  column <- matrix(unname(y), ncol = 1L, dimnames = list(names(y), NULL))
  v <- serix_evaluate(40, 2, x, y)
  expect_identical(bits(v), bits(serix_evaluate(40, 2, x, column)))
  expect_identical(names(v), names(y))
  # One variable and no parameters: the series is exp(x y), times exp(-2 x).
  expect_equal(unname(v), exp(x * unname(y) - 2 * x), tolerance = 1e-14)
  expect_identical(serix_degree_sums(5, 2, x, y), serix_degree_sums(5, 2, x, column))
  expect_identical(serix_evaluate_extended(30, 2, x, y),
                   serix_evaluate_extended(30, 2, x, column))
  expect_identical(serix_evaluate(40, 2, x, numeric()), numeric())
  # With more eigenvalues a vector is still one row.
  expect_error(serix_evaluate(5, 2, c(0.5, 0.1), c(1, 2, 3)), "is one row")
})
