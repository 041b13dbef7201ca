/*
 * The description of one series, apart from what it is evaluated at: the truncation degree,
 * the Jack parameter, the numerator and denominator parameters and the number of variables.
 */
#ifndef SERIX_SERIX_SERIES_H
#define SERIX_SERIX_SERIES_H

#include <stddef.h>

/*
 * The largest truncation degree. The partition directory numbers MAX + 2 scratch entries in an
 * int, so MAX stops two below INT_MAX (2^31 - 1 on every supported platform).
 */
#define SERIX_MAX_DEGREE_LIMIT 2147483645

/*
 * The series
 *
 *   sum over partitions k, |k| <= max_degree, at most n parts, of
 *     [prod_j (p_j)_k / prod_j (q_j)_k] * C_k(X) C_k(Y) / (|k|! C_k(I_n)),
 *
 * valid when: 0 <= max_degree <= SERIX_MAX_DEGREE_LIMIT; alpha finite (any sign: the series is
 * defined by its recurrences, which divide by alpha only through terms that stay finite or are
 * skipped); n >= 1; p (np values) and q (nq values) non-null when their count is positive.
 * Counts beyond INT_MAX are too large for the engine's tables.
 */
typedef struct serix_series {
  int max_degree;   /* truncation degree */
  double alpha;     /* Jack parameter */
  const double *p;  /* numerator parameters p_1 ... p_np (may be null when np = 0) */
  size_t np;
  const double *q;  /* denominator parameters q_1 ... q_nq (may be null when nq = 0) */
  size_t nq;
  size_t n;         /* number of variables: the length of x and of the rows used */
} serix_series;

#endif /* SERIX_SERIX_SERIES_H */
