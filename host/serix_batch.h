/*
 * serix_batch: the host extension function of the module.
 *
 *   serix_batch(MAX, alpha, p, q, x, Y)     6 arguments
 *   serix_batch(MAX, alpha, q, x, Y)        5 arguments: no numerator parameters
 *
 * MAX is an int (0 or more), alpha a double, the others matrices. p, q and x are vectors taken
 * from matrices: a matrix of one column gives that column, any other matrix its first row.
 * Every row of Y is one second argument; the result is a column holding one value per row of Y
 * (see serix.h for the series), computed by one call of the engine for all rows.
 *
 * Errors go through the host: wrong types, an argument count other than 5 or 6, an x that
 * gives no values, a row of Y shorter than x, a matrix without rows but with two or more
 * columns, and an engine that cannot evaluate the request (MAX out of range, a NaN or infinite
 * alpha, working storage beyond the machine or that cannot be had) end the call with a message
 * naming the reason; nothing is left allocated. The rows of Y are read in place.
 */
#ifndef SERIX_SERIX_BATCH_H
#define SERIX_SERIX_BATCH_H

#include "oxwin.h"
#include <serix/serix_export.h>

#ifdef __cplusplus
extern "C" {
#endif

SERIX_API void serix_batch(OxVALUE *rtn, OxVALUE *pv, int cArg) SERIX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SERIX_SERIX_BATCH_H */
