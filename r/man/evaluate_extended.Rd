\name{serix_evaluate_extended}
\alias{serix_evaluate_extended}
\alias{evaluate_extended}
\title{The truncated series beyond the range of doubles, with an error estimate}
\description{
The same truncated series as \code{\link{serix_evaluate}}, summed so that no term, coefficient,
table value, degree sum or prefactor is capped or lost to underflow: every quantity carries a
binary exponent apart from its significand, and the prefactor
\eqn{e^{-2 \sum x}}{exp(-2 sum x)} is combined in the log domain. Values beyond the range of a
double are still usable through \code{log_abs} and \code{sign}. Where \code{serix_evaluate} stays in
range (no warning) both agree to rounding.
}
\usage{
serix_evaluate_extended(max_degree, alpha, x, Y, p = numeric(), q = numeric(), tol = NULL,
                        digits = NULL, threads = 1L, scale = NULL, gradient = FALSE)
evaluate_extended(max_degree, alpha, x, Y, p = numeric(), q = numeric(), tol = NULL,
                  digits = NULL, threads = 1L, scale = NULL, gradient = FALSE)
}
\arguments{
  \item{max_degree, alpha, x, Y, p, q, threads}{as for \code{\link{serix_evaluate}}.}
  \item{tol}{\code{NULL}: every degree up to \code{max_degree} is summed. A finite number
    \eqn{\ge 0}{>= 0}: each row stops at the first degree whose estimated tail is below
    \code{tol} times its value; \code{max_degree} is then a ceiling.}
  \item{digits}{\code{NULL} (or 0): the evaluation in double precision. A whole number
    \eqn{D}{D} from 1 to 15: \eqn{D}{D} correct digits asked for. Where the terms cancel (a
    negative second argument loses about \eqn{0.87 |c \sum x|}{0.87 |c sum x|} digits for a row
    \eqn{c (1, \dots, 1)}{c (1, ..., 1)}), rows whose error misses \eqn{10^{-D}}{10^-D} of their
    value are evaluated again in double-double or at 128 to 1024 bits, as their condition
    requires.}
  \item{scale}{\code{NULL}, or factors \eqn{t_j \ge 0}{t_j >= 0}: then the series at
    \eqn{(t_j x, Y_i)}{(t_j x, Y_i)} with its prefactor \eqn{e^{-2 t_j \sum x}}{exp(-2 t_j sum x)}
    for every row and every \eqn{t_j}{t_j}, from one series of \eqn{(x, Y_i)}{(x, Y_i)} per row
    (\eqn{C_\kappa(t x) = t^{|\kappa|} C_\kappa(x)}{C_k(t x) = t^|k| C_k(x)}), each with its own
    degree, error and convergence; the result has one row per row of \code{Y} and factor, led
    by the columns \code{row} and \code{t}. The values agree with the evaluation at
    \eqn{t_j x}{t_j x} to rounding, not bit for bit.}
  \item{gradient}{\code{TRUE}: also the gradient of each value with respect to \code{x},
    relative to the value: the matrix column \code{gradient} holds
    \eqn{\partial \log|value| / \partial x_k}{d log|value| / dx_k} in column k (the
    prefactor's -2 included), for the same truncated series, each row to its own degree. It
    is a moderate number wherever the value lies beyond the double range; \code{value *
    gradient} is the gradient itself where it does not. \code{NaN} where the value is 0.
    It takes about 2 to 4 times the time of the values where the series stays in the double
    range (15 to 100 times for rows that leave it); at most 16 eigenvalues. With
    \code{scale}, the gradient at \eqn{(t_j x, Y_i)}{(t_j x, Y_i)} with respect to
    \eqn{t_j x}{t_j x}, a row per row of the result.}
}
\details{
A row of \code{Y} that holds \code{NA} or \code{NaN} gives \code{NA} in every column; an
\code{NA} in \code{x}, \code{p} or \code{q} gives \code{NA} everywhere. Where a denominator
parameter puts a coefficient at a pole the series has no value: the call stops with an error
naming those rows. Other errors are those of \code{serix_evaluate}.
}
\value{
A data frame with one row per row of \code{Y} (named by its row names) and the columns
\item{value}{the truncated series times \eqn{e^{-2 \sum x}}{exp(-2 sum x)}, rounded to a
  double: \code{Inf} or 0 where only its logarithm is representable.}
\item{log_abs}{the natural logarithm of its absolute value (\code{-Inf} for 0).}
\item{sign}{1, -1 or 0.}
\item{error}{the estimated absolute error against the untruncated series: rounding (from the
  sums of the absolute terms of each degree, growing with the degree) plus the truncation
  tail (from a sequence that bounds the terms, so that degree sums that cancel do not hide
  it); \code{Inf} where the terms are not yet falling, 0 where it is below the range of a
  double (\code{log_error} still holds it).}
\item{degree}{the highest degree summed (\code{max_degree} unless \code{tol} stopped the row
  earlier).}
\item{converged}{whether the whole error estimate (rounding and tail) is within \code{tol}
  times the value (with \code{tol = NULL}: within 1e-12 times it); with \code{digits = D},
  whether \code{error} \eqn{\le 10^{-D}}{<= 10^-D} times the value with the tail within
  \code{tol}. Never \code{TRUE} for an unknown (infinite) error or one larger than the
  value.}
\item{log_error}{the natural logarithm of \code{error}, whatever its size.}
\item{rounding_limited}{\code{TRUE} for a row that misses \code{converged} only through
  rounding (its tail is within the tolerance): \code{digits} is the remedy.}
\item{gradient}{with \code{gradient = TRUE} only: a matrix, a row per row of \code{Y}.}
}
\examples{
## exp(-2 x) sum_k (x y)^k / k! for x = 100, y = 10 is exp(800), beyond the range of a double;
## serix_evaluate() warns, serix_evaluate_extended() gives its logarithm:
r <- serix_evaluate_extended(1400, 2, 100, 10)
r$log_abs - 800

## Alternating terms: exp(-20) sum_k (-10)^k / k! = exp(-30) loses about 8 digits in double;
## asking for 15 digits recovers them.
serix_evaluate_extended(100, 2, 10, -1)$value / exp(-30) - 1
serix_evaluate_extended(100, 2, 10, -1, digits = 15)$value / exp(-30) - 1

## A degree per row from a tolerance:
serix_evaluate_extended(150, 2, c(0.5, 0.3, 0.1), rbind(c(0.1, 0.2, 0.3), c(2, 3, 4)),
                  p = 1.5, q = 3, tol = 1e-14)
}
\seealso{\code{\link{serix_evaluate}}}
\keyword{math}
