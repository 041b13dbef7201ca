/*
 * serix_batch.oxh: the functions of the module serix_batch (serix_batch.dll) for Ox code.
 *
 *   #include "serix_batch.oxh"
 *
 * serix_batch(MAX, alpha, p, q, x, Y)   or   serix_batch(MAX, alpha, q, x, Y)
 *
 *   The hypergeometric function of two matrix arguments, truncated at degree MAX, for the
 *   eigenvalues x of the first argument against every row of Y (the eigenvalues of one second
 *   argument per row), times exp(-2 (x_1 + ... + x_n)):
 *
 *     value_i = exp(-2 sum(x)) * sum over partitions k, |k| <= MAX, at most n parts, of
 *               [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(X) C_k(Y_i) / (|k|! C_k(I_n))
 *
 *   MAX     an int, 0 or more
 *   alpha   a double, the Jack parameter (2 for real symmetric matrices, 1 for complex ones);
 *           any finite value
 *   p, q    numerator and denominator parameters: a row or a column (the five-argument form
 *           has no p)
 *   x       the n >= 1 eigenvalues of X: a row or a column
 *   Y       one second argument per row; each row holds at least n values (the first n are used)
 *
 *   Returns a column with one value per row of Y. A bad argument ends the call with an error
 *   that says what is wrong.
 *
 * serix_batch_extended(MAX, alpha, p, q, x, Y [, tol [, digits]])
 * or                   (MAX, alpha, q, x, Y [, tol [, digits]])
 *
 *   The same series, evaluated with a binary exponent apart from every significand, so that
 *   nothing is capped at 1e308 or lost to underflow and values beyond the range of a double are
 *   still reported through their logarithm. Returns a matrix of 7 columns and one row per row
 *   of Y:
 *     0 value (+-inf or 0 beyond the range of a double)
 *     1 log|value|
 *     2 sign
 *     3 estimated absolute error (0 below the range of a double: column 6 then holds it)
 *     4 degree used
 *     5 converged: 1 when the whole error estimate (rounding and truncation tail) is within
 *       tol times the value (1e-12 without tol) and, with digits D, within 10^-D of it; else 0,
 *       also for an unknown (infinite) error or one larger than the value
 *     6 log(error), the natural logarithm of column 3 whatever its size
 *   With tol (a double >= 0), each row stops at the first degree whose tail estimate is below
 *   tol times its value, MAX being the ceiling (0: every degree). With digits (an int,
 *   1 ... 15; 0: none) the rows whose error misses 10^-digits of their value are evaluated
 *   again at higher precision; column 5 says whether they made it. A series without value (a
 *   coefficient at a pole of q) ends the call with an error.
 *
 * serix_pfq(MAX, alpha, p, q, x [, tol [, digits [, method]]])
 *
 *   The hypergeometric function of one matrix argument, with no second argument and no
 *   prefactor:
 *
 *     pFq(p; q; X) = sum over partitions k, |k| <= MAX, at most n parts, of
 *                    [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(X) / |k|!
 *
 *   p, q    as for serix_batch (<> for none)
 *   x       one argument X per row: each row holds the n >= 1 eigenvalues of one X
 *   Returns a matrix of one row per row of x and the 7 columns of serix_batch_extended; tol
 *   and digits as there (with tol, MAX is a ceiling and the work follows the degree each row
 *   needs). An X whose eigenvalues are all equal (c times the identity) costs no Jack tables.
 *   method  a string: "auto" (when not given), "series" or "holonomic". "holonomic" gives
 *           0F1, 1F1 or 2F1 (one q; none, one or two p) with alpha > 0 by integrating their
 *           differential equations along the ray t X from near 0 instead of summing the
 *           series: for 1F1 the eigenvalues of each X of one sign, for 0F1 none negative, for
 *           2F1 all below 1; at most 10 of them nonzero, c > (m - 1) / alpha, MAX 2147483645
 *           (no ceiling) and digits 0; tol its accuracy (1e-11 when 0); column 4 (the degree)
 *           is -1. "auto" takes it where it applies and the series would be slow (for 1F1
 *           |tr X| from 1000, 60, 35, 25 for 2, 3, 4, 5 or more nonzero eigenvalues), else
 *           the series.
 *   The DLL exports it as serix_pfq_ox.
 *
 * The DLL also exports serix, the engine on plain C arrays for C and C++ programs that load
 * it (see README.txt); it is not an Ox function and is not declared here.
 */
#ifndef SERIX_BATCH_OXH_INCLUDED
#define SERIX_BATCH_OXH_INCLUDED

extern "serix_batch,serix_batch" serix_batch(const iMax, const dAlpha, ...);
extern "serix_batch,serix_batch_extended" serix_batch_extended(const iMax, const dAlpha, ...);
extern "serix_batch,serix_pfq_ox" serix_pfq(const iMax, const dAlpha, const mP, const mQ, const mX, ...);

#endif
