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
pfq(p, q, x, alpha = 2, max_degree = NULL, tol = NULL, scale = NULL)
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
}
\value{
A data frame with the columns \code{value}, \code{log_abs}, \code{sign}, \code{error},
\code{degree}, \code{converged}, \code{log_error} and \code{rounding_limited} of
\code{\link{serix_evaluate_extended}}, one row per
\eqn{X}{X}; with \code{scale}, one row per \eqn{X}{X} and factor, led by the columns
\code{row} (the \eqn{X}{X}) and \code{t}.
}
\examples{
pfq(1, 2, 1)$value - (exp(1) - 1)       # 1F1(1; 2; 1) = e - 1
pfq(2, 6.5, c(1.2, 0.7, 0.3), scale = c(0, 1, 5))
}
