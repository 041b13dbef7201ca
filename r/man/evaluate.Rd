\name{serix_evaluate}
\alias{serix_evaluate}
\alias{serix_degree_sums}
\alias{degree_sums}
\title{The truncated hypergeometric series of two matrix arguments}
\description{
For the eigenvalues \eqn{x_1, \dots, x_n}{x_1, ..., x_n} of \eqn{X} and each row \eqn{y} of
\code{Y} (the eigenvalues of one second argument), \code{serix_evaluate} returns
\deqn{e^{-2 \sum_k x_k} \sum_{|\kappa| \le m} \frac{\prod_j (p_j)_\kappa}{\prod_j (q_j)_\kappa}
  \frac{C_\kappa(x) C_\kappa(y)}{|\kappa|!\, C_\kappa(1, \dots, 1)}}{
  exp(-2 sum x) * sum_{|k| <= m} [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(x) C_k(y) / (|k|! C_k(1, ..., 1))}
over the partitions \eqn{\kappa}{k} of at most \eqn{n} parts and size at most
\eqn{m} = \code{max_degree}, with \eqn{(a)_\kappa}{(a)_k} the generalised Pochhammer symbol and
\eqn{C_\kappa}{C_k} the Jack function in C normalisation, both with parameter \code{alpha}
(\code{alpha = 2} for real symmetric matrices, \code{alpha = 1} for complex Hermitian ones).
Note the prefactor \eqn{e^{-2 \sum x}}{exp(-2 sum x)}: multiply by
\eqn{e^{2 \sum x}}{exp(2 sum x)} for the series alone.

With \code{Y} a row of ones the series is the function of one matrix argument,
\eqn{{}_pF_q(p; q; X) = \sum_\kappa [\prod (p_j)_\kappa / \prod (q_j)_\kappa]
C_\kappa(X) / |\kappa|!}{pFq(p; q; X) = sum_k [prod (p_j)_k / prod (q_j)_k] C_k(X) / |k|!}.

\code{serix_degree_sums} returns the sums of the terms of each degree instead; added in increasing
degree they give the value of \code{serix_evaluate} exactly, and the last columns show whether
\code{max_degree} is large enough.
}
\usage{
serix_evaluate(max_degree, alpha, x, Y, p = numeric(), q = numeric(), threads = 1L)
serix_degree_sums(max_degree, alpha, x, Y, p = numeric(), q = numeric(), threads = 1L)
degree_sums(max_degree, alpha, x, Y, p = numeric(), q = numeric(), threads = 1L)
}
\arguments{
  \item{max_degree}{a whole number, 0 or more: the largest degree \eqn{|\kappa|}{|k|} kept.}
  \item{alpha}{the Jack parameter, any finite number.}
  \item{x}{a numeric vector of the \eqn{n \ge 1}{n >= 1} eigenvalues of \eqn{X}.}
  \item{Y}{a numeric matrix of \eqn{n} columns, one second argument (its eigenvalues) per row;
    a vector of \eqn{n} values is one row, and with one eigenvalue (\eqn{n = 1}) a vector holds
    one row per value.}
  \item{p, q}{numeric vectors of the numerator and denominator parameters (may be empty).}
  \item{threads}{the number of threads (1 or more) the rows are shared among.}
}
\details{
The names \code{degree_sums} and \code{evaluate_extended} are the same functions as
\code{serix_degree_sums} and \code{serix_evaluate_extended}; the values alone are
\code{serix_evaluate} (a function named \code{evaluate} would mask that of the package
\pkg{evaluate}).

All rows share one pass over the partitions, so one call for many rows is much cheaper than
many calls. The values are those of the engine's C function \code{serix} for the same inputs,
to the last bit, on every platform and whatever \code{threads} is.

A row of \code{Y} that holds \code{NA} or \code{NaN} gives \code{NA} (in \code{serix_degree_sums} a
row of \code{NA}); the other rows are not affected. An \code{NA} or \code{NaN} in \code{x},
\code{p} or \code{q} gives \code{NA} for every row. Infinite values are evaluated as the
engine evaluates them: infinite intermediate values are capped at 1e308 and terms whose
product is \code{NaN} are left out.

The engine keeps the coefficient of a partition (falling like \eqn{1/|\kappa|!}{1/|k|!}) and
its Jack values (growing like \eqn{(\sum x)^{|\kappa|}}{(sum x)^|k|}) in separate doubles, so
far out in the series they can underflow to 0 or overflow; \code{serix_degree_sums} shows when.
\code{serix_evaluate} and \code{serix_degree_sums} then give a warning that says how many rows, and
which, left the range of doubles (a capped value, a coefficient at a pole, coefficients that
underflowed, or a prefactor that underflowed); the values of those rows, and the per-degree
sums that add up to them, are not the series, and \code{\link{serix_evaluate_extended}} evaluates
it without caps or underflow. Both functions warn for the same rows, and the values and sums
themselves are unchanged by the check.

An error names the argument that is wrong. A call whose working storage (which grows quickly
with \code{max_degree} and \eqn{n}) cannot be had is an error that says how much it needs.
}
\value{
\code{serix_evaluate}: a numeric vector with one value per row of \code{Y}, named by the row names
of \code{Y}.
\code{serix_degree_sums}: a numeric matrix with one row per row of \code{Y} and
\code{max_degree + 1} columns \code{degree_0}, \code{degree_1}, \dots; column
\code{degree_0} is the prefactor \eqn{e^{-2 \sum x}}{exp(-2 sum x)}.
}
\examples{
## Without parameters and with a row of ones the series is exp(sum x):
x <- c(0.1, 0.2, 0.4)
serix_evaluate(30, 2, x, c(1, 1, 1)) - exp(-sum(x))

## One variable: exp(-2x) 1F1(a; b; xy), here with a = 1/2, b = 3/2, y = -1, which is
## sqrt(pi) erf(sqrt(x)) / (2 sqrt(x)):
s <- 0.8
v <- serix_evaluate(40, 2, s, -1, p = 0.5, q = 1.5) * exp(2 * s)
v - sqrt(pi) * (2 * pnorm(sqrt(2 * s)) - 1) / (2 * sqrt(s))

## Many rows at once, and the per-degree sums behind each value:
Y <- rbind(c(1, 2, 3), c(0.1, 0.2, 0.3), c(NA, 1, 1))
serix_evaluate(10, 2, c(0.5, 0.3, 0.1), Y, p = 1.5, q = 3)
d <- serix_degree_sums(10, 2, c(0.5, 0.3, 0.1), Y, p = 1.5, q = 3)
round(d[, 9:11], 12)
}
\seealso{\code{\link{serix_evaluate_extended}} for values beyond the range of doubles and an
error estimate.}
\keyword{math}
