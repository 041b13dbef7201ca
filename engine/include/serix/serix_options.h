/*
 * The C interface to everything the engine offers beyond the plain evaluation of serix.h:
 * threads, a memory budget, per-row range flags, the extended-range evaluation with an error
 * estimate and a digit request, the text of a status and the version of the library.
 *
 * Every entry takes a series description (serix_series) and a serix_options, which may be null
 * or zero-initialised for the defaults. The values are those of serix_e bit for bit, whatever
 * the number of threads and the budget; the budget only decides how the work is organised
 * (a recorded plan of the series, or the traversal re-run for groups of rows) and whether a
 * call is refused up front.
 */
#ifndef SERIX_SERIX_OPTIONS_H
#define SERIX_SERIX_OPTIONS_H

#include <stddef.h>

#include "serix_export.h"
#include "serix_series.h"
#include "serix_status.h"
#include "serix_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How a call is run. All zero (or a null pointer) gives the defaults. */
typedef struct serix_options {
  int threads;   /* worker threads; 0 or 1: the calling thread alone. Negative is refused */
  size_t memory; /* bytes the call may hold at its peak beside the caller's arrays; 0: the
                    environment variable SERIX_MEMORY if it holds a setting, else half of the
                    memory available when the call starts */
  double tol;    /* extended evaluation only: > 0 stops each row at the first degree K >= 1
                    whose tail estimate is below tol * |value| (max_degree is then a ceiling);
                    0: every degree. Negative or NaN is refused */
  int digits;    /* extended evaluation only: 1 ... 15 correct digits asked for where the terms
                    cancel (rows that miss them in double are evaluated again at a higher
                    precision); 0: no request. Anything else is refused */
} serix_options;

/*
 * Per-row range flags of the standard evaluation: the OR of the events that touched a row's
 * value. 0 means the row stayed in the range of doubles and its value is the truncated series.
 */
#define SERIX_RANGE_CAPPED 1u              /* a value, term or sum overflowed (capped at 1e308
                                              or skipped as NaN) */
#define SERIX_RANGE_POLE 2u                /* a coefficient was infinite or NaN (a denominator
                                              parameter at a pole, or alpha = 0) */
#define SERIX_RANGE_UNDERFLOW 4u           /* a coefficient or factor underflowed, which may
                                              have pruned partitions */
#define SERIX_RANGE_PREFACTOR_UNDERFLOW 8u /* exp(-2 sum x) underflowed */
#define SERIX_RANGE_CANCELLATION 16u       /* digits lost to cancellation: the rounding
                                              may exceed half the digits of the value.
                                              Looked for where alpha < 0 or far from 1, or
                                              alpha > 0 with a negative entry of x or of
                                              the row, or a negative parameter */

/* One row of the extended-range evaluation. */
typedef struct serix_extended_value {
  double value;   /* the truncated series times exp(-2 sum x), rounded to a double: +-inf or
                     +-0 where only log_abs is representable; NaN at a pole */
  double log_abs; /* natural log of |value| (-inf for 0); NaN at a pole */
  double sign;    /* +1, -1 or 0; NaN at a pole */
  double error;   /* estimated absolute error against the untruncated series: rounding plus
                     the truncation tail, rounded to a double: 0 where it is below the double
                     range (log_error holds it), inf where the tail is infinite */
  int degree;     /* the degree at which the sum stopped (max_degree when tol = 0) */
  int converged;  /* 1 when the whole error (rounding and tail) is at most tau |value| with a
                     finite tail, tau = tol when tol > 0 and 1e-12 otherwise, and any digits
                     asked for are met; 0 otherwise (an unknown error or one larger than
                     |value| is never converged) and at a pole */
  double log_error;     /* natural log of the error, whatever its size (-inf for an exact 0,
                           +inf for an infinite error); NaN at a pole */
  int rounding_limited; /* 1 when the row misses only through rounding (its tail alone is
                           within tau |value|): a digit request is the remedy */
} serix_extended_value;

/*
 * values[i] = value_i (as serix_e) for i < nrows; when range_flags is not null, range_flags[i]
 * = the OR of SERIX_RANGE_* for row i. Statuses as serix_e, and SERIX_BAD_ARGUMENT for bad
 * options; SERIX_TOO_LARGE when not even the smallest way of evaluating fits the budget.
 */
SERIX_LIBRARY_API serix_status serix_evaluate(const serix_series *series,
                                              const serix_options *options, const double *x,
                                              const double *const *rows, size_t nrows,
                                              double *values,
                                              unsigned char *range_flags) SERIX_NOEXCEPT;

/*
 * The per-degree sums, laid out as in serix_degree_sums_e and with its bits, on options->threads
 * threads within options->memory.
 */
SERIX_LIBRARY_API serix_status serix_evaluate_degree_sums(const serix_series *series,
                                                          const serix_options *options,
                                                          const double *x,
                                                          const double *const *rows,
                                                          size_t nrows,
                                                          double *degree_sums) SERIX_NOEXCEPT;

/*
 * The extended-range evaluation: out[i] for each row (see serix_extended_value), with
 * options->tol and options->digits. The result does not depend on the number of threads.
 */
SERIX_LIBRARY_API serix_status serix_evaluate_extended(const serix_series *series,
                                                       const serix_options *options,
                                                       const double *x,
                                                       const double *const *rows, size_t nrows,
                                                       serix_extended_value *out) SERIX_NOEXCEPT;

/*
 * The hypergeometric function of one matrix argument,
 *
 *   pFq(p; q; X) = sum over partitions k, |k| <= max_degree, of
 *                  [prod_j (p_j)_k / prod_j (q_j)_k] C_k(X) / |k|!,
 *
 * without the prefactor, in extended range, for each X given by its series->n eigenvalues
 * xs[i], i < nx (they share one traversal): out[i] as serix_extended_value describes it, with
 * value = pFq. options->tol > 0 picks the degree of each X (series->max_degree the ceiling,
 * SERIX_MAX_DEGREE_LIMIT for none); 0 sums every degree. options->digits > 0: the X whose
 * error misses 10^-digits of the value are evaluated again at higher precision, as in
 * serix_evaluate_extended. options->threads > 1 cuts the X into groups, one per thread; the
 * values are the same bits for every thread count. SERIX_BAD_ARGUMENT for arguments outside the data model, SERIX_TOO_LARGE when the degree
 * needed does not fit the storage.
 */
SERIX_LIBRARY_API serix_status serix_pfq(const serix_series *series, const serix_options *options,
                                         const double *const *xs, size_t nx,
                                         serix_extended_value *out) SERIX_NOEXCEPT;

/* The budget a call started now without options->memory is held to, in bytes. */
SERIX_LIBRARY_API size_t serix_memory_budget(void) SERIX_NOEXCEPT;

/*
 * A memory setting read strictly into *bytes: bytes with an optional binary suffix K, M, G or T
 * ("65536", "512M", "1.5G"), or a fraction strictly between 0 and 1 of the memory available
 * now ("0.25"). SERIX_OK, or SERIX_BAD_ARGUMENT for anything else or a null pointer.
 */
SERIX_LIBRARY_API serix_status serix_memory_setting(const char *text,
                                                    size_t *bytes) SERIX_NOEXCEPT;

/* A short English phrase for a status, for messages; never null. */
SERIX_LIBRARY_API const char *serix_status_message(serix_status status) SERIX_NOEXCEPT;

/* The version of the library linked, "MAJOR.MINOR.PATCH" (compare SERIX_VERSION_STRING). */
SERIX_LIBRARY_API const char *serix_version(void) SERIX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* SERIX_SERIX_OPTIONS_H */
