\name{serix-package}
\alias{serix-package}
\alias{serix}
\docType{package}
\title{Hypergeometric functions of two matrix arguments, truncated by degree}
\description{
\code{\link{serix_evaluate}} gives the truncated hypergeometric series of two matrix arguments for
one first argument against many second arguments (the rows of a matrix) in one pass, times
\eqn{e^{-2 \sum x}}{exp(-2 sum x)}; \code{\link{serix_degree_sums}} gives the sums of its terms by
degree. The results repeat to the last bit on every platform, whatever the number of threads.
}
\examples{
## P(lambda_max(W) < t) for W ~ W_3(8, Sigma), through Kummer's relation (x = eigenvalues of
## X / 2 with X = (t/2) Sigma^-1, the row (2, 2, 2), alpha = 2):
lmgamma <- function(m, a) m * (m - 1) / 4 * log(pi) + sum(lgamma(a - (seq_len(m) - 1) / 2))
Sigma <- matrix(c(2, 0.5, 0.2, 0.5, 1.5, 0.3, 0.2, 0.3, 1), 3)
m <- 3; nu <- 8; t <- 12
s <- eigen(solve(Sigma), symmetric = TRUE, only.values = TRUE)$values
value <- serix_evaluate(80, 2, s * t / 4, rep(2, m), p = (m + 1) / 2, q = (nu + m + 1) / 2)
exp(lmgamma(m, (m + 1) / 2) - lmgamma(m, (nu + m + 1) / 2) + nu / 2 * sum(log(s * t / 2))) * value
}
\keyword{package}
