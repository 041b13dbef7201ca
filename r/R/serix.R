# The R functions of serix. Arguments are checked here, with errors that name the argument;
# the compiled entries (src/serix_r.cpp) receive doubles and integers of the right shapes only.
#
# Each evaluation kind is one entry point and one R function sharing check_arguments():
# evaluate() (values), degree_sums() (per-degree sums) and evaluate_extended() (value,
# log_abs, sign, error, degree, converged, log_error and rounding_limited for each row, as a
# data frame).

evaluate <- function(max_degree, alpha, x, Y, p = numeric(), q = numeric(), threads = 1L) {
  a <- check_arguments(max_degree, alpha, x, Y, p, q, threads)
  v <- .Call(serix_evaluate_rows, a$max_degree, a$alpha, a$x, a$Y, a$p, a$q, a$threads)
  if (is.character(v)) stop(v)
  warn_out_of_range(attr(v, "range_remark"))
  attributes(v) <- NULL
  names(v) <- rownames(a$Y)
  v
}

evaluate_extended <- function(max_degree, alpha, x, Y, p = numeric(), q = numeric(), tol = NULL,
                              digits = NULL, threads = 1L, scale = NULL, gradient = FALSE) {
  a <- check_arguments(max_degree, alpha, x, Y, p, q, threads)
  call <- sys.call()
  refuse <- function(...) stop(simpleError(paste0(...), call))
  if (is.null(tol)) tol <- 0
  else if (!is.numeric(tol) || length(tol) != 1L)
    refuse("'tol' must be NULL or a single number, got ", describe(tol))
  else if (is.na(tol) || !is.finite(tol) || tol < 0)
    refuse("'tol' must be a finite number >= 0, got ", format(tol))
  digits <- if (is.null(digits)) 0L else whole_number(digits, "digits", 0, 15, refuse)
  check_flag(gradient, "gradient", refuse)
  if (!is.null(scale)) {
    check_scale(scale, refuse)
    r <- .Call(serix_evaluate_extended_curve_rows, a$max_degree, a$alpha, a$x, a$Y, a$p, a$q,
               a$threads, as.double(tol), digits, as.double(scale), gradient)
    if (is.character(r)) stop(simpleError(r, call))
    g <- r$gradient
    r$gradient <- NULL
    d <- cbind(row = rep(seq_len(nrow(a$Y)), each = length(scale)),
               t = rep(as.double(scale), nrow(a$Y)), as.data.frame(r))
    if (!is.null(g)) d$gradient <- g
    return(d)
  }
  r <- .Call(serix_evaluate_extended_rows, a$max_degree, a$alpha, a$x, a$Y, a$p, a$q, a$threads,
             as.double(tol), digits, gradient)
  if (is.character(r)) stop(r)
  with_gradient_column(r, row.names = rownames(a$Y))
}

# TRUE or FALSE, or the call is refused naming the argument.
check_flag <- function(v, name, refuse) {
  if (!is.logical(v) || length(v) != 1L || is.na(v))
    refuse("'", name, "' must be TRUE or FALSE, got ", describe(v))
}

# The columns of an extended result as a data frame; a gradient (a matrix, a row per entry)
# becomes its matrix column `gradient`, d log|value| / dx_k in column k.
with_gradient_column <- function(r, row.names = NULL) {
  g <- r$gradient
  r$gradient <- NULL
  d <- as.data.frame(r, row.names = row.names)
  if (!is.null(g)) d$gradient <- g
  d
}

# The warning for the rows where the double evaluation left the range of doubles, as the
# compiled entry words it (NULL: every row stayed in range); raised as the caller's.
warn_out_of_range <- function(remark, call = sys.call(-1)) {
  if (!is.null(remark)) warning(simpleWarning(remark, call))
  invisible()
}

degree_sums <- function(max_degree, alpha, x, Y, p = numeric(), q = numeric(), threads = 1L) {
  a <- check_arguments(max_degree, alpha, x, Y, p, q, threads)
  s <- .Call(serix_degree_sums_rows, a$max_degree, a$alpha, a$x, a$Y, a$p, a$q, a$threads)
  if (is.character(s)) stop(s)
  warn_out_of_range(attr(s, "range_remark"))
  attr(s, "range_remark") <- NULL
  dimnames(s) <- list(rownames(a$Y), paste0("degree_", seq_len(a$max_degree + 1L) - 1L))
  s
}
check_arguments <- function(max_degree, alpha, x, Y, p, q, threads, call = sys.call(-1)) {
  refuse <- function(...) stop(simpleError(paste0(...), call))
  if (!is.numeric(max_degree) || length(max_degree) != 1L)
    refuse("'max_degree' must be a single whole number, got ", describe(max_degree))
  if (!is.numeric(alpha) || length(alpha) != 1L)
    refuse("'alpha' must be a single number, got ", describe(alpha))
  x <- parameter_vector(x, "x", refuse)
  p <- parameter_vector(p, "p", refuse)
  q <- parameter_vector(q, "q", refuse)
  # The values the engine takes, checked by the rules every front end shares.
  fault <- .Call(serix_series_fault, as.double(max_degree), as.double(alpha), length(p),
                 length(q), length(x))
  if (!is.null(fault)) {
    given <- switch(fault[[1L]], max_degree = format(max_degree, digits = 17),
                    alpha = format(alpha), "")
    refuse("'", fault[[1L]], "' ", fault[[2L]], if (nzchar(given)) ", got ", given)
  }
  list(max_degree = as.integer(max_degree), alpha = as.double(alpha), x = x,
       Y = row_matrix(Y, length(x), refuse), p = p, q = q,
       threads = whole_number(threads, "threads", 1, .Machine$integer.max, refuse))
}

# A single whole number in [lowest, highest], as an integer.
whole_number <- function(v, name, lowest, highest, refuse) {
  if (!is.numeric(v) || length(v) != 1L)
    refuse("'", name, "' must be a single whole number, got ", describe(v))
  if (is.na(v)) refuse("'", name, "' must be a whole number, got ", format(v))
  if (is.finite(v) && v != trunc(v))
    refuse("'", name, "' must be a whole number, got ", format(v, digits = 17))
  if (v < lowest) refuse("'", name, "' must be at least ", lowest, ", got ", format(v))
  if (v > highest)
    refuse("'", name, "' is too large: at most ", format(highest, scientific = FALSE), ", got ",
           format(v))
  as.integer(v)
}

# A numeric vector (NULL is an empty one; a matrix with one row or one column is its values).
parameter_vector <- function(v, name, refuse) {
  if (is.null(v)) return(numeric())
  d <- dim(v)
  if (!is.numeric(v) || (length(d) > 1L && sum(d > 1L) > 1L))
    refuse("'", name, "' must be a numeric vector, got ", describe(v))
  as.double(v)
}

# Y as a double matrix with one row per second argument and n columns. A vector is one row,
# except with one eigenvalue (n = 1), where each of its values is a row (named by its names).
row_matrix <- function(Y, n, refuse) {
  if (!is.numeric(Y))
    refuse("'Y' must be a numeric matrix with one row of eigenvalues per argument, got ",
           describe(Y))
  d <- dim(Y)
  if ((is.null(d) || length(d) == 1L) && n == 1L)
    return(matrix(as.double(Y), ncol = 1L, dimnames = list(names(Y), NULL)))
  vector <- is.null(d) || length(d) == 1L
  if (!vector && length(d) != 2L)
    refuse("'Y' must be a matrix, got an array of dimension ", length(d))
  length <- if (vector) length(Y) else d[2L]
  fault <- .Call(serix_row_fault, length, n)
  if (!is.null(fault)) {
    if (vector)
      refuse("'Y' given as a vector is one row, and each row of 'Y' ", fault, ", got ",
             length, if (length == 1L) " value" else " values")
    refuse("each row of 'Y' ", fault, ", got ", length, if (length == 1L) " column" else " columns")
  }
  if (vector) return(matrix(as.double(Y), nrow = 1L))
  storage.mode(Y) <- "double"
  Y
}

# What an argument is, for error messages.
describe <- function(v) {
  d <- dim(v)
  if (is.null(v)) "NULL"
  else if (is.data.frame(v)) "a data frame (as.matrix() makes it a matrix)"
  else if (length(d) == 2L) paste0("a matrix of type ", typeof(v), " with ", d[1L], " rows and ",
                                   d[2L], " columns")
  else paste0("a vector of type ", typeof(v), " and length ", length(v))
}

# The factors of a curve: a non-empty numeric vector of finite numbers >= 0.
check_scale <- function(scale, refuse) {
  if (!is.numeric(scale) || length(scale) == 0L)
    refuse("'scale' must be a non-empty numeric vector, got ", describe(scale))
  bad <- which(is.na(scale) | !is.finite(scale) | scale < 0)
  if (length(bad) > 0L)
    refuse("'scale' must hold finite numbers >= 0, got ", format(scale[bad[1L]]), " at index ",
           bad[1L])
}

# pFq(p; q; X) of one matrix argument: x one X (a vector of eigenvalues) or a matrix with one
# X per row; scale = t gives pFq(t_j X) for every t_j from one series of each X. Without
# max_degree the degree is found by tol (default 1e-13), the ceiling the engine's limit;
# digits and threads as for evaluate_extended; method and gradient as r/man/pfq.Rd says.
pfq <- function(p, q, x, alpha = 2, max_degree = NULL, tol = NULL, scale = NULL, digits = NULL,
                threads = 1L, method = "auto", gradient = FALSE) {
  call <- sys.call()
  refuse <- function(...) stop(simpleError(paste0(...), call))
  if (!is.numeric(x)) refuse("'x' must be a numeric vector or matrix of eigenvalues, got ",
                             describe(x))
  X <- if (is.matrix(x)) x else matrix(as.double(x), nrow = 1L)
  if (length(X) == 0L) refuse("'x' is empty: pfq needs at least one argument of at least one ",
                              "eigenvalue")
  storage.mode(X) <- "double"
  if (!is.null(tol) && (!is.numeric(tol) || length(tol) != 1L))
    refuse("'tol' must be NULL or a single number, got ", describe(tol))
  if (!is.null(tol) && (is.na(tol) || !is.finite(tol) || tol < 0))
    refuse("'tol' must be a finite number >= 0, got ", format(tol))
  if (!is.character(method) || length(method) != 1L ||
      !(method %in% c("auto", "series", "holonomic")))
    refuse("'method' must be \"auto\", \"series\" or \"holonomic\", got ",
           if (is.character(method) && length(method) == 1L) dQuote(method, FALSE) else describe(method))
  check_flag(gradient, "gradient", refuse)
  ceiling <- !is.null(max_degree)
  given_tol <- if (is.null(tol)) 0 else as.double(tol)
  if (is.null(max_degree)) {
    if (is.null(tol)) tol <- 1e-13
    if (tol <= 0) refuse("'max_degree' may be NULL only with a tolerance 'tol' > 0")
    max_degree <- .Machine$integer.max - 2
  }
  if (is.null(tol)) tol <- 0
  if (!is.null(scale)) check_scale(scale, refuse)
  digits <- if (is.null(digits)) 0L else whole_number(digits, "digits", 0, 15, refuse)
  a <- check_arguments(max_degree, alpha, rep(1, ncol(X)), X, p, q, threads)
  r <- .Call(serix_pfq_rows, a$max_degree, a$alpha, a$Y, a$p, a$q, as.double(tol),
             as.double(if (is.null(scale)) numeric() else scale), digits, a$threads, method,
             ceiling, given_tol, gradient)
  if (is.character(r)) stop(simpleError(r, call))
  g <- r$gradient
  r$gradient <- NULL
  r <- as.data.frame(r)
  if (!is.null(scale)) r <- cbind(row = rep(seq_len(nrow(X)), each = length(scale)),
                                  t = rep(as.double(scale), nrow(X)), r)
  if (!is.null(g)) r$gradient <- g
  r
}
