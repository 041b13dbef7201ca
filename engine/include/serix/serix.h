/*
 * serix: the truncated hypergeometric series of two matrix arguments, evaluated for one first
 * argument against many second arguments in a single pass.
 *
 * For eigenvalues x = (x_1 ... x_n) and rows y_i = (y_i1 ... y_in), i = 0 ... nrows-1,
 *
 *   value_i = exp(-2 (x_1 + ... + x_n))
 *             * sum over partitions k, |k| <= MAX, at most n parts, of
 *               [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(X) C_k(Y_i) / (|k|! C_k(I_n)),
 *
 * with (a)_k the generalised Pochhammer symbol and C_k the Jack function in C normalisation,
 * both with parameter alpha. Infinite intermediate values are capped at 1e308 and terms whose
 * product is NaN are skipped; the recurrences fix the order of every product and sum, so a
 * result repeats to the last bit on every platform. Input that is not a number has no value:
 * a NaN among the n values of a row gives NaN for that row, a NaN in x, p or q NaN for every
 * row (every degree sum of such a row is NaN too).
 *
 * Two C interfaces to the same engine, with the same bits:
 *   - serix_e, serix_degree_sums_e and serix_working_bytes: a series description (serix.h's
 *     serix_series) apart from the rows, size_t counts, values written to the caller's storage
 *     and a status saying why a call failed;
 *   - serix: the parameter block of the host, a newly allocated result, null on failure.
 *
 * Threads, a memory budget, range flags, the extended evaluation, status messages and the
 * version are in serix_options.h (included here). The loadable module for the Ox host exports
 * serix and its host entries only; the typed entries are part of the library (serix::engine,
 * libserix.a, and serix::shared, libserix.so).
 */
#ifndef SERIX_SERIX_H
#define SERIX_SERIX_H

#include <stddef.h>

#include "serix_export.h"
#include "serix_options.h"
#include "serix_series.h"
#include "serix_status.h"
#include "serix_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Whether a series description is valid (see serix_series): SERIX_OK or SERIX_BAD_ARGUMENT
 * (also for a null pointer). Counts beyond INT_MAX give SERIX_TOO_LARGE.
 */
SERIX_LIBRARY_API serix_status serix_check_series(const serix_series *series) SERIX_NOEXCEPT;

/*
 * values[i] = value_i for i < nrows: x holds series->n values, rows[i] points to at least
 * series->n values (only the first n are read). nrows = 0 is valid; x is still required.
 *
 *   SERIX_OK             every value written
 *   SERIX_BAD_ARGUMENT   an invalid series, or a null x, rows, rows[i] or values where needed
 *   SERIX_TOO_LARGE      the working storage overflows the size arithmetic, or even the
 *                        smallest way of evaluating exceeds the memory budget: SERIX_MEMORY
 *                        if it holds a setting, else half the memory available when the call
 *                        starts, never more than the machine's memory (serix_working_bytes
 *                        says how much the smallest way needs)
 *   SERIX_OUT_OF_MEMORY  an allocation was refused
 *
 * On failure values is left unspecified. Nothing is kept between calls; safe from any thread.
 */
SERIX_LIBRARY_API serix_status serix_e(const serix_series *series, const double *x,
                                       const double *const *rows, size_t nrows,
                                       double *values) SERIX_NOEXCEPT;

/*
 * The per-degree sums instead: degree_sums[i*(max_degree+1) + k] is the sum of the terms of
 * degree k for row i, the prefactor exp(-2 sum x) in k = 0. Added in increasing degree from 0
 * (s = s_0 + 0, then s = s_k + s) they give values[i] of serix_e exactly. Statuses as serix_e.
 */
SERIX_LIBRARY_API serix_status serix_degree_sums_e(const serix_series *series, const double *x,
                                                   const double *const *rows, size_t nrows,
                                                   double *degree_sums) SERIX_NOEXCEPT;

/*
 * *bytes = the working storage serix_e holds over nrows rows, besides the caller's arrays.
 * SERIX_TOO_LARGE when the figure overflows a size_t; SERIX_BAD_ARGUMENT for an invalid series
 * or a null bytes. A call whose figure exceeds the memory budget (see serix_e) is refused
 * with SERIX_TOO_LARGE before anything is allocated; otherwise the call holds no more than the
 * budget.
 */
SERIX_LIBRARY_API serix_status serix_working_bytes(const serix_series *series, size_t nrows,
                                                   size_t *bytes) SERIX_NOEXCEPT;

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
 * Returns a newly allocated array of ndeltaY doubles, one value per row in row order, the
 * values of serix_e. The caller owns it and releases it with free(). ndeltaY = 0 is valid and
 * gives a non-null array that holds no values (it must still be freed).
 *
 * A null result always means failure, and nothing else is reported (serix_e reports why):
 *   - arguments outside the data model: a null prhs, num_prhs, prhs[0] or prhs[1]; a MAX that
 *     is NaN, negative after truncation or above SERIX_MAX_DEGREE_LIMIT; a NaN or infinite
 *     alpha; n < 1; a negative count or ndeltaY; a null slot, row array or row where values
 *     are needed;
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
