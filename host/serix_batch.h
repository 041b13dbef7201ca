/*
 * serix_batch: the host extension function of the module.
 *
 *   serix_batch(MAX, alpha, p, q, x, Y)     6 arguments
 *   serix_batch(MAX, alpha, q, x, Y)        5 arguments: no numerator parameters
 *
 * MAX is an int (0 or more), alpha a double, the others matrices. p, q and x are vectors taken
 * from matrices: a matrix of one column gives that column, any other matrix its first row.
 * Every row of Y is one second argument; the result is a column holding one value per row of Y
 * (see serix.h for the series), computed by one call of the engine for all rows. A row of Y
 * holds at least n values (n: the number of values of x), of which the first n are used: the
 * host's rows are read in place, so a wider Y (eigenvalues beside other columns) needs no copy.
 * (The command line, Python, R and Dask refuse a row whose length is not n.)
 *
 * Errors go through the host: wrong types, an argument count other than 5 or 6, an x that
 * gives no values, a row of Y shorter than x, a matrix without rows but with two or more
 * columns, and an engine that cannot evaluate the request (MAX out of range, a NaN or infinite
 * alpha, working storage beyond the machine or that cannot be had) end the call with a message
 * naming the reason; nothing is left allocated. The rows of Y are read in place.
 *
 * The values are those of the engine in double precision: a table value, term or sum that
 * overflows is capped at 1e308, NaN terms are skipped, a coefficient that underflows to 0 ends
 * its branch of the series and the prefactor can underflow to 0. Where that matters,
 * serix_batch_extended gives the series itself. A NaN among the values of a row of Y gives
 * NaN for that row, a NaN in p, q or x NaN for every row (in serix_batch_extended, NaN in the
 * value, log, sign and error columns; such rows are not reported as poles).
 *
 * serix_batch_extended: the same series without those limits.
 *
 *   serix_batch_extended(MAX, alpha, p, q, x, Y [, tol [, digits]])
 *   serix_batch_extended(MAX, alpha, q, x, Y [, tol [, digits]])
 *
 * The arguments of serix_batch, then optionally a tolerance tol >= 0 (a double; the first
 * scalar after Y, since Y is a matrix; 0 sums every degree up to MAX), then optionally the
 * number of correct digits asked for, an int 0 ... 15 (0: none). With digits D > 0, rows whose
 * terms cancel so much that the double evaluation's error exceeds 10^-D of the value are
 * evaluated again at higher precision (double-double, then 128 to 1024 bits), and the error
 * column is that of the last evaluation: above 10^-D |value| where 1024 bits did not suffice. The result is a matrix of one row per row of
 * Y and five columns: the value, log|value| (natural logarithm), its sign (1, -1 or 0), the
 * estimated absolute error (rounding plus truncation tail) and the highest degree summed.
 * Every quantity carries a binary exponent apart from its significand, so nothing is capped or
 * lost to underflow; a value beyond the range of a double is +-inf or 0 in the first column
 * and exact in the second and third. With tol > 0, each row stops at the first degree whose
 * tail estimate is below tol times its value (MAX is then a ceiling); without, every degree up
 * to MAX is summed. Errors as for serix_batch, and also a tolerance that is negative or not
 * finite, and a series without a value (a coefficient at a pole of the denominator
 * parameters).
 */
#ifndef SERIX_SERIX_BATCH_H
#define SERIX_SERIX_BATCH_H

#include "oxwin.h"
#include <serix/serix_export.h>

#ifdef __cplusplus
extern "C" {
#endif

SERIX_API void serix_batch(OxVALUE *rtn, OxVALUE *pv, int cArg) SERIX_NOEXCEPT;
SERIX_API void serix_batch_extended(OxVALUE *rtn, OxVALUE *pv, int cArg) SERIX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SERIX_SERIX_BATCH_H */
