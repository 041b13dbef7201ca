\name{pfq}
\alias{pfq}
\title{The hypergeometric function of one matrix argument}
\description{
\eqn{{}_pF_q(p; q; X) = \sum_\kappa \frac{\prod_j (p_j)_\kappa}{\prod_j (q_j)_\kappa}
\frac{C_\kappa(X)}{|\kappa|!}}{pFq(p; q; X) = sum_k [prod (p_j)_k / prod (q_j)_k] C_k(X) / |k|!}
over partitions with at most \eqn{n}{n} parts, for \eqn{X}{X} given by its \eqn{n}{n}
eigenvalues: no second argument and no prefactor, in extended range with an error estimate.
No Jack table is built for the second argument of the underlying series, and an \eqn{X}{X}
whose eigenvalues are all equal needs none at all.
}
\usage{
pfq(p, q, x, alpha = 2, max_degree = NULL, tol = NULL, scale = NULL, digits = NULL,
    threads = 1L, method = "auto", gradient = FALSE)
}
\arguments{
  \item{p, q}{numerator and denominator parameters (numeric vectors).}
  \item{x}{the eigenvalues of one \eqn{X}{X} (a vector), or a matrix with one \eqn{X}{X} per
    row.}
  \item{alpha}{the Jack parameter (2 for real symmetric matrices).}
  \item{max_degree}{\code{NULL}: no ceiling but the engine's limit, the degree found by
    \code{tol}; else the largest degree (with \code{tol}, a ceiling).}
  \item{tol}{each value stops at the first degree whose estimated tail is below \code{tol}
    times it, and the work follows that degree. \code{NULL}: 1e-13 without \code{max_degree},
    else every degree up to \code{max_degree}.}
  \item{scale}{\code{NULL}, or factors \eqn{t_j \ge 0}{t_j >= 0}: then
    \eqn{{}_pF_q(p; q; t_j X)}{pFq(p; q; t_j X)} for every \eqn{t_j}{t_j} from one series of
    \eqn{X}{X}, each with its own degree, error and convergence.}
  \item{digits}{\code{NULL}, or \eqn{D}{D} in 1 ... 15: values whose error estimate misses
    \eqn{10^{-D}}{10^-D} of the value (terms that cancel) are evaluated again at higher
    precision, as in \code{\link{evaluate_extended}}.}
  \item{threads}{the rows of \code{x} are cut into one group per thread (with \code{scale},
    each row's curve is taken by one thread); the values are the same bits for every number
    of threads.}
  \item{method}{\code{"auto"}, \code{"series"} or \code{"holonomic"}: for 0F1, 1F1 and
    2F1 (\code{p} of 0, 1 or 2 entries, one \code{q}) with \code{alpha > 0},
    \eqn{c > (m - 1)/\alpha}{c > (m - 1)/alpha}, at most 10 nonzero eigenvalues, no
    \code{max_degree} and \eqn{X}{X} in the function's domain (1F1: the eigenvalues of each
    \eqn{X}{X} of one sign; 0F1: none negative; 2F1: every eigenvalue of \eqn{t X}{t X} below
    1), the holonomic gradient method integrates a system of differential
    equations along the ray \eqn{t X}{t X} instead of summing the series. \code{"auto"}
    takes it where the series would take more than about 0.1 s (1F1: \eqn{|tr(t X)|}{|tr(t X)|}
    from 1000, 60, 35, 25 for 2, 3, 4, 5 or more nonzero eigenvalues; 0F1 and 2F1 by the
    degree their series would need, 2F1 always from an eigenvalue of \eqn{t X}{t X} at -1 or
    below, where its series diverges) unless \code{tol} is
    below 1e-12; \code{tol} (default 1e-11 for it) is its relative accuracy; its rows have
    degree -1. A call it does not apply to, or whose ray it cannot follow, is refused with
    \code{"holonomic"} and summed by the series with \code{"auto"}; so is a call with
    \code{digits}, a request of the series' precision steps. The values are those of
    the Python and command-line front ends for the same call.}
  \item{gradient}{\code{TRUE}: a matrix column \code{gradient} with
    \eqn{\partial \log|value| / \partial x_k}{d log|value| / dx_k} in column k (the gradient
    relative to the value; \code{value * gradient} is the gradient itself where the value is a
    double), with \code{scale} the gradient at \eqn{t_j X}{t_j X}. The series carries it
    through a second pass (about 2 to 4 times the time of the values where the series stays in
    the double range, 15 to 100 times for points that leave it; at most 16 eigenvalues); the
    holonomic method carries the first derivatives along the ray at no extra cost, and then adds
    the column \code{gradient_error}, its estimate of each row's gradient error.}
}
\value{
A data frame with the columns \code{value}, \code{log_abs}, \code{sign}, \code{error},
\code{degree}, \code{converged}, \code{log_error} and \code{rounding_limited} of
\code{\link{serix_evaluate_extended}}, one row per
\eqn{X}{X}; with \code{scale}, one row per \eqn{X}{X} and factor, led by the columns
\code{row} (the \eqn{X}{X}) and \code{t}; with \code{gradient = TRUE} also the matrix
column \code{gradient} (and \code{gradient_error} by the holonomic method).
}
\examples{
pfq(1, 2, 1)$value - (exp(1) - 1)       # 1F1(1; 2; 1) = e - 1
pfq(2, 6.5, c(1.2, 0.7, 0.3), scale = c(0, 1, 5))
pfq(3, 8, c(100, 80, 60, 50, 40), method = "holonomic")$log_abs
pfq(1.5, 3.25, 0.7, gradient = TRUE)$gradient  # d log 1F1(1.5; 3.25; x) / dx at 0.7
}
