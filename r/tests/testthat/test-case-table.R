# The values of the C function serix for a table of cases shared by every front end
# (written by tests/data/make_serix_cases.py): evaluate() gives them to the last bit.

read_cases <- function() {
  lines <- readLines(test_path("serix_cases.csv"))
  lines <- lines[!startsWith(lines, "#")]
  fields <- strsplit(lines[-1L], ",", fixed = TRUE)
  expect_identical(strsplit(lines[1L], ",", fixed = TRUE)[[1L]],
                   c("case", "max_degree", "alpha", "p", "q", "x", "y", "value_bits", "value"))
  rows <- lapply(fields, function(f) {
    f <- c(f, rep("", 9L - length(f)))  # empty trailing fields
    list(case = f[1L], max_degree = as.integer(f[2L]), alpha = from_bits(f[3L]),
         p = bit_list(f[4L]), q = bit_list(f[5L]), x = bit_list(f[6L]), y = bit_list(f[7L]),
         bits = f[8L])
  })
  split(rows, factor(vapply(rows, `[[`, "", "case"), levels = unique(vapply(rows, `[[`, "", "case"))))
}

test_that("evaluate gives the C engine's values bit for bit, all rows of a case in one call", {
  cases <- read_cases()
  expect_gt(length(cases), 10L)
  for (case in cases) {
    first <- case[[1L]]
    Y <- do.call(rbind, lapply(case, `[[`, "y"))
    expected <- vapply(case, `[[`, "", "bits")
    got <- evaluate(first$max_degree, first$alpha, first$x, Y, first$p, first$q)
    expect_identical(bits(got), expected, label = first$case)
  }
})

test_that("row by row, on several threads and with rows left out for NA, the bits stay", {
  for (case in read_cases()) {
    first <- case[[1L]]
    Y <- do.call(rbind, lapply(case, `[[`, "y"))
    expected <- vapply(case, `[[`, "", "bits")
    one_by_one <- vapply(seq_len(nrow(Y)), function(i)
      evaluate(first$max_degree, first$alpha, first$x, Y[i, ], first$p, first$q), 0)
    expect_identical(bits(one_by_one), expected, label = first$case)
    threaded <- evaluate(first$max_degree, first$alpha, first$x, Y, first$p, first$q,
                         threads = 3L)
    expect_identical(bits(threaded), expected, label = first$case)
    # An NA row between every two rows changes nothing for the others.
    spaced <- Y[rep(seq_len(nrow(Y)), each = 2L), , drop = FALSE]
    spaced[seq(2L, nrow(spaced), 2L), 1L] <- NA
    v <- evaluate(first$max_degree, first$alpha, first$x, spaced, first$p, first$q)
    expect_identical(bits(v[seq(1L, length(v), 2L)]), expected, label = first$case)
    expect_true(all(is.na(v[seq(2L, length(v), 2L)])))
  }
})
