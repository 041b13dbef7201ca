/*
 * serix_mex: the series engine for Octave (and MATLAB) through the MEX interface.
 *
 *   V         = serix_mex(MAX, ALPHA, X, Y [, P, Q [, OPTS]])
 *   [V, FLAGS] = serix_mex(...)
 *   S         = serix_mex('degree_sums', MAX, ALPHA, X, Y [, P, Q [, OPTS]])
 *   R         = serix_mex('extended', MAX, ALPHA, X, Y [, P, Q [, OPTS]])
 *   R         = serix_mex('pfq', MAX, ALPHA, X, P, Q [, OPTS])
 *
 * X holds the n eigenvalues of the first argument, Y one second argument per row (its first n
 * columns; with n = 1 a vector holds one row per value), P and Q the numerator and denominator
 * parameters. OPTS is a struct with any of the fields threads, memory (bytes), tol and digits.
 * 'pfq' is the function of one matrix argument for every row of X (the eigenvalues of one X a
 * row; a vector is one X).
 * See serix_mex.m for the whole description.
 *
 * Every argument is checked before the engine is called; a bad one ends the call with an
 * error "serix_mex: ..." (identifier serix:badArgument, serix:tooLarge or serix:outOfMemory).
 * Storage comes from mxMalloc, which the interpreter releases when an error unwinds the call.
 * The values are those of the C function serix to the last bit.
 */
#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "mex.h"

#include <serix/serix.h>

#define SERIX_MEX_MESSAGE 512

static void refuse(const char *id, const char *format, ...) {
  char message[SERIX_MEX_MESSAGE];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  mexErrMsgIdAndTxt(id, "%s", message); /* the interpreter puts "serix_mex: " in front */
}

static int is_real_double(const mxArray *a) {
  return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

/* A real, whole, finite scalar in [lowest, highest]. */
static double whole_number(const mxArray *a, const char *name, double lowest, double highest) {
  if (!is_real_double(a) || mxGetNumberOfElements(a) != 1)
    refuse("serix:badArgument", "%s must be a real scalar", name);
  const double v = mxGetScalar(a);
  if (!(v == floor(v)) || v < lowest || v > highest)
    refuse("serix:badArgument", "%s must be a whole number from %.0f to %.0f, got %.17g", name,
           lowest, highest, v);
  return v;
}

/* A real double vector (or an empty array); its values stay where they are. */
static const double *vector_of(const mxArray *a, const char *name, size_t *count) {
  if (!is_real_double(a))
    refuse("serix:badArgument", "%s must be a real double vector", name);
  if (mxGetM(a) > 1 && mxGetN(a) > 1)
    refuse("serix:badArgument", "%s must be a vector, got a %zu-by-%zu matrix", name,
           (size_t)mxGetM(a), (size_t)mxGetN(a));
  *count = mxGetNumberOfElements(a);
  return mxGetPr(a);
}

/* How a call is run, from OPTS: a struct with optional fields threads, memory, tol, digits. */
static serix_options options_of(const mxArray *opts, int extended) {
  serix_options o;
  memset(&o, 0, sizeof o);
  if (opts == NULL) return o;
  if (!mxIsStruct(opts) || mxGetNumberOfElements(opts) != 1)
    refuse("serix:badArgument", "OPTS must be a scalar struct");
  for (int i = 0; i < mxGetNumberOfFields(opts); ++i) {
    const char *name = mxGetFieldNameByNumber(opts, i);
    const mxArray *v = mxGetFieldByNumber(opts, 0, i);
    if (strcmp(name, "threads") == 0) {
      o.threads = (int)whole_number(v, "OPTS.threads", 1, 4096);
    } else if (strcmp(name, "memory") == 0) {
      o.memory = (size_t)whole_number(v, "OPTS.memory", 1, 9007199254740992.0);
    } else if (extended && strcmp(name, "tol") == 0) {
      if (!is_real_double(v) || mxGetNumberOfElements(v) != 1 || !(mxGetScalar(v) >= 0) ||
          !isfinite(mxGetScalar(v)))
        refuse("serix:badArgument", "OPTS.tol must be a finite number >= 0");
      o.tol = mxGetScalar(v);
    } else if (extended && strcmp(name, "digits") == 0) {
      o.digits = (int)whole_number(v, "OPTS.digits", 0, 15);
    } else {
      refuse("serix:badArgument", "OPTS has no field '%s' here (%s)", name,
             extended ? "threads, memory, tol, digits" : "threads, memory");
    }
  }
  return o;
}

/* The rows of Y as pointers to row-major copies: Y is stored by columns. */
static const double *const *rows_of(const mxArray *Y, size_t n, size_t *nrows) {
  if (!is_real_double(Y) || mxGetNumberOfDimensions(Y) != 2)
    refuse("serix:badArgument", "Y must be a real double matrix, one second argument per row");
  size_t m = mxGetM(Y), cols = mxGetN(Y);
  if (n == 1 && m == 1 && cols != 1) { /* one eigenvalue: a row vector holds one row a value */
    m = cols;
    cols = 1;
  }
  if (cols < n && m > 0)
    refuse("serix:badArgument", "each row of Y must hold numel(X) = %zu values, Y has %zu columns",
           n, cols);
  const double *data = mxGetPr(Y);
  double *copy = (double *)mxMalloc((m * n > 0 ? m * n : 1) * sizeof(double));
  const double **rows = (const double **)mxMalloc((m > 0 ? m : 1) * sizeof(double *));
  for (size_t i = 0; i < m; ++i) {
    for (size_t j = 0; j < n; ++j) copy[i * n + j] = data[j * m + i];
    rows[i] = copy + i * n;
  }
  *nrows = m;
  return rows;
}

static void check_status(serix_status st, const serix_series *s, size_t nrows) {
  if (st == SERIX_OK) return;
  size_t bytes = 0;
  if (st == SERIX_TOO_LARGE && serix_working_bytes(s, nrows, &bytes) == SERIX_OK)
    refuse("serix:tooLarge", "%s: the call needs %zu bytes of working storage, more than its "
           "budget of %zu bytes", serix_status_message(st), bytes, serix_memory_budget());
  refuse(st == SERIX_OUT_OF_MEMORY ? "serix:outOfMemory"
                                   : st == SERIX_TOO_LARGE ? "serix:tooLarge" : "serix:badArgument",
         "%s", serix_status_message(st));
}

static mxArray *column_of(const double *v, size_t count) {
  mxArray *a = mxCreateDoubleMatrix(count, 1, mxREAL);
  if (count > 0) memcpy(mxGetPr(a), v, count * sizeof(double));
  return a;
}

static mxArray *extended_struct(const serix_extended_value *r, size_t nrows) {
  static const char *fields[] = {"value",  "log_abs",   "sign",    "error",
                                 "degree", "log_error", "converged", "rounding_limited"};
  enum { NUMBERS = 6, FIELDS = 8 };
  mxArray *s = mxCreateStructMatrix(1, 1, FIELDS, fields);
  mxArray *cols[NUMBERS];
  for (int f = 0; f < NUMBERS; ++f) cols[f] = mxCreateDoubleMatrix(nrows, 1, mxREAL);
  mxArray *converged = mxCreateLogicalMatrix(nrows, 1);
  mxArray *rounding_limited = mxCreateLogicalMatrix(nrows, 1);
  mxLogical *c = mxGetLogicals(converged), *rl = mxGetLogicals(rounding_limited);
  for (size_t i = 0; i < nrows; ++i) {
    mxGetPr(cols[0])[i] = r[i].value;
    mxGetPr(cols[1])[i] = r[i].log_abs;
    mxGetPr(cols[2])[i] = r[i].sign;
    mxGetPr(cols[3])[i] = r[i].error;
    mxGetPr(cols[4])[i] = r[i].degree;
    mxGetPr(cols[5])[i] = r[i].log_error;
    c[i] = r[i].converged != 0;
    rl[i] = r[i].rounding_limited != 0;
  }
  for (int f = 0; f < NUMBERS; ++f) mxSetField(s, 0, fields[f], cols[f]);
  mxSetField(s, 0, "converged", converged);
  mxSetField(s, 0, "rounding_limited", rounding_limited);
  return s;
}

/* A series with its truncation degree and Jack parameter read from MAX and ALPHA, the rest
   empty: every kind of call starts with these two. */
static serix_series series_head(const mxArray *max, const mxArray *alpha) {
  serix_series s;
  memset(&s, 0, sizeof s);
  s.max_degree = (int)whole_number(max, "MAX", 0, SERIX_MAX_DEGREE_LIMIT);
  if (!is_real_double(alpha) || mxGetNumberOfElements(alpha) != 1 || !isfinite(mxGetScalar(alpha)))
    refuse("serix:badArgument", "ALPHA must be a finite real scalar");
  s.alpha = mxGetScalar(alpha);
  return s;
}

enum kind { VALUES, DEGREE_SUMS, EXTENDED, PFQ };

/* pFq(P; Q; X) for every row of X: R = serix_mex('pfq', MAX, ALPHA, X, P, Q [, OPTS]). */
static void pfq_call(int nrhs, const mxArray *prhs[], mxArray *plhs[]) {
  if (nrhs < 5 || nrhs > 6)
    refuse("serix:badArgument", "expected ('pfq', MAX, ALPHA, X, P, Q [, OPTS]), got %d arguments",
           nrhs + 1);
  serix_series s = series_head(prhs[0], prhs[1]);
  const mxArray *X = prhs[2];
  if (!is_real_double(X) || mxGetNumberOfDimensions(X) != 2 || mxGetNumberOfElements(X) == 0)
    refuse("serix:badArgument", "X must be a real double matrix, the eigenvalues of one X a row");
  s.n = (mxGetM(X) == 1 || mxGetN(X) == 1) ? mxGetNumberOfElements(X) : mxGetN(X);
  s.p = vector_of(prhs[3], "P", &s.np);
  s.q = vector_of(prhs[4], "Q", &s.nq);
  serix_options o = options_of(nrhs == 6 ? prhs[5] : NULL, 1);
  size_t count = 0;
  const double *const *xs;
  if (mxGetM(X) == 1 || mxGetN(X) == 1) { /* a vector: one X */
    const double **one = (const double **)mxMalloc(sizeof(double *));
    one[0] = mxGetPr(X);
    xs = one;
    count = 1;
  } else {
    xs = rows_of(X, s.n, &count);
  }
  serix_extended_value *r = (serix_extended_value *)mxMalloc(count * sizeof *r);
  check_status(serix_pfq(&s, &o, xs, count, r), &s, count);
  plhs[0] = extended_struct(r, count);
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  enum kind kind = VALUES;
  if (nrhs > 0 && mxIsChar(prhs[0])) {
    char *name = mxArrayToString(prhs[0]);
    if (name != NULL && strcmp(name, "extended") == 0) kind = EXTENDED;
    else if (name != NULL && strcmp(name, "pfq") == 0) kind = PFQ;
    else if (name != NULL && strcmp(name, "degree_sums") == 0) kind = DEGREE_SUMS;
    else refuse("serix:badArgument", "unknown evaluation '%s' (extended, degree_sums, pfq)",
                name != NULL ? name : "");
    mxFree(name);
    ++prhs;
    --nrhs;
  }
  if (kind == PFQ) {
    if (nlhs > 1) refuse("serix:badArgument", "too many outputs");
    pfq_call(nrhs, prhs, plhs);
    return;
  }
  if (nrhs < 4 || nrhs > 7 || nrhs == 5)
    refuse("serix:badArgument", "expected (MAX, ALPHA, X, Y [, P, Q [, OPTS]]), got %d arguments",
           nrhs);
  if (nlhs > (kind == VALUES ? 2 : 1))
    refuse("serix:badArgument", "too many outputs");

  serix_series s = series_head(prhs[0], prhs[1]);
  const double *x = vector_of(prhs[2], "X", &s.n);
  if (s.n == 0) refuse("serix:badArgument", "X must hold at least one eigenvalue");
  if (nrhs >= 6) {
    s.p = vector_of(prhs[4], "P", &s.np);
    s.q = vector_of(prhs[5], "Q", &s.nq);
  }
  const serix_options o = options_of(nrhs == 7 ? prhs[6] : NULL, kind == EXTENDED);
  size_t nrows = 0;
  const double *const *rows = rows_of(prhs[3], s.n, &nrows);

  if (kind == EXTENDED) {
    serix_extended_value *r =
        (serix_extended_value *)mxMalloc((nrows > 0 ? nrows : 1) * sizeof *r);
    check_status(serix_evaluate_extended(&s, &o, x, rows, nrows, r), &s, nrows);
    plhs[0] = extended_struct(r, nrows);
  } else if (kind == DEGREE_SUMS) {
    const size_t width = (size_t)s.max_degree + 1;
    if (nrows > 0 && width > ((size_t)-1 / sizeof(double)) / nrows)
      refuse("serix:tooLarge", "the degree sums of %zu rows do not fit in memory", nrows);
    double *sums = (double *)mxMalloc((nrows * width > 0 ? nrows * width : 1) * sizeof(double));
    check_status(serix_evaluate_degree_sums(&s, &o, x, rows, nrows, sums), &s, nrows);
    /* One row a row of Y, one column a degree: transposed into column-major storage. */
    plhs[0] = mxCreateDoubleMatrix(nrows, width, mxREAL);
    double *out = mxGetPr(plhs[0]);
    for (size_t i = 0; i < nrows; ++i)
      for (size_t k = 0; k < width; ++k) out[k * nrows + i] = sums[i * width + k];
  } else {
    double *values = (double *)mxMalloc((nrows > 0 ? nrows : 1) * sizeof(double));
    unsigned char *flags = (unsigned char *)mxMalloc(nrows > 0 ? nrows : 1);
    check_status(serix_evaluate(&s, &o, x, rows, nrows, values, flags), &s, nrows);
    plhs[0] = column_of(values, nrows);
    if (nlhs > 1) {
      plhs[1] = mxCreateNumericMatrix(nrows, 1, mxUINT8_CLASS, mxREAL);
      if (nrows > 0) memcpy(mxGetData(plhs[1]), flags, nrows);
    }
  }
}
