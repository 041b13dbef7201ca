/*
 * serix: the truncated hypergeometric series of two matrix arguments, evaluated for one first
 * argument against many second arguments in a single pass.
 *
 * For eigenvalues x = (x_1 ... x_n) and rows y_i = (y_i1 ... y_in), i = 0 ... ndeltaY-1,
 *
 *   value_i = exp(-2 (x_1 + ... + x_n))
 *             * sum over partitions k, |k| <= MAX, at most n parts, of
 *               [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(X) C_k(Y_i) / (|k|! C_k(I_n)),
 *
 * with (a)_k the generalised Pochhammer symbol and C_k the Jack function in C normalisation,
 * both with parameter alpha. Infinite intermediate values are capped at 1e308 and terms whose
 * product is NaN are skipped; the recurrences fix the order of every product and sum, so a
 * result repeats to the last bit on every platform.
 *
 * The module exports exactly two functions with C linkage: serix (this header) and the host
 * entry serix_batch (see host/serix_batch.h).
 */
#ifndef SERIX_SERIX_H
#define SERIX_SERIX_H

#include "serix_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Parameter block: six slots, prhs[slot] an array of num_prhs[slot] doubles.
 *
 *   slot 0  MAX, the truncation degree: prhs[0][0], truncated toward zero
 *   slot 1  alpha, the Jack parameter: prhs[1][0]
 *   slot 2  numerator parameters p_1 ... p_np      (np = num_prhs[2], may be 0)
 *   slot 3  denominator parameters q_1 ... q_nq    (nq = num_prhs[3], may be 0)
 *   slot 4  eigenvalues x_1 ... x_n of X           (n  = num_prhs[4], at least 1)
 *   slot 5  not read (the host fills it with a vector taken from Y)
 *
 * Only num_prhs[2], num_prhs[3] and num_prhs[4] are read. A slot whose count is 0 may be null.
 *
 * Y: ndeltaY pointers, each to a row of at least n doubles; only the first n values of a row
 * are used. nrhs is the number of slots (6); it is not read.
 *
 * Returns a newly allocated array of ndeltaY doubles, one value per row in row order. The caller
 * owns it and releases it with free(). ndeltaY = 0 is valid and gives a non-null array that holds
 * no values (it must still be freed).
 *
 * A null result always means failure, and nothing else is reported:
 *   - arguments outside the data model: a null prhs, num_prhs, prhs[0] or prhs[1]; a MAX that
 *     is NaN, negative after truncation or too large for an int; n < 1; a negative count or
 *     ndeltaY; a null slot, row array or row where values are needed;
 *   - working storage that cannot be had, including sizes whose arithmetic would overflow.
 *
 * The function never writes to its arguments, keeps no state between calls and is safe to call
 * from several threads at once.
 */
SERIX_API double *serix(int nrhs, const double *const *Y, const double *const *prhs,
                        const int *num_prhs, int ndeltaY) SERIX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SERIX_SERIX_H */
