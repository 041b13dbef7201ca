/*
 * serix_pfq: the hypergeometric function of one matrix argument, a host function of the module.
 *
 *   serix_pfq(MAX, alpha, p, q, x [, tol [, digits]])
 *
 *     pFq(p; q; X) = sum over partitions k (|k| <= MAX, at most n parts) of
 *                    [prod_j (p_j)_k / prod_j (q_j)_k] C_k(X) / |k|!
 *
 * with no second argument and no prefactor. MAX is an int (0 or more; with tol a ceiling, and
 * 2147483645, the engine's limit, for none: the degree is then found by tol alone),
 * alpha a double, p and q vectors taken from matrices as in serix_batch (an empty matrix for
 * none), and x a matrix whose every row holds the n >= 1 eigenvalues of one X: the result has
 * one row per row of x, the same seven columns as serix_batch_extended (value, log|value|,
 * sign, error estimate, degree, converged, log(error)), and all rows share one traversal of
 * the series. An X whose eigenvalues are all equal (c times the identity) costs no Jack
 * tables. tol (a double >= 0) stops each row at the first degree whose tail estimate is below
 * tol times its value, the work following that degree; digits (an int 0 ... 15) asks for that
 * many correct digits where the terms cancel, by the precision steps of serix_batch_extended.
 *
 * Errors go through the host as for serix_batch_extended: wrong types or argument count, an x
 * without rows or without columns, a vector argument that gives no vector, a MAX, alpha, tol or
 * digits out of range, working storage that cannot be had, and rows without a value (a
 * coefficient at a pole of q). Nothing is left allocated. The rows of x are read in place.
 *
 * The module exports the entry as serix_pfq_ox (C linkage, undecorated), which the Ox header
 * declares as the Ox function serix_pfq: the name serix_pfq itself belongs to the library's C
 * interface (serix_options.h), which the module links in whole.
 */
#ifndef SERIX_SERIX_PFQ_H
#define SERIX_SERIX_PFQ_H

#include "oxwin.h"
#include <serix/serix_export.h>

#ifdef __cplusplus
extern "C" {
#endif

SERIX_API void serix_pfq_ox(OxVALUE *rtn, OxVALUE *pv, int cArg) SERIX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SERIX_SERIX_PFQ_H */
