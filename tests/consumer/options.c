/* A C program using the entries with options: threads and a budget leave the bits of serix_e
 * unchanged, range flags name the row that left the double range, the extended evaluation
 * gives the closed form where the double one is capped, a digit request reaches the correctly
 * rounded value where the terms cancel, the function of one matrix argument meets its closed
 * forms, and every refusal has a status and a message. Built in
 * the tree and against installed trees (static and shared library, CMake and pkg-config). */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <serix/serix.h>

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

static int same_bits(const double *a, const double *b, size_t n) {
  return memcmp(a, b, n * sizeof *a) == 0;
}

enum { ROWS = 40 };

/* Threads and budgets only organise the work: the values are those of serix_e bit for bit,
 * and so are the degree sums. */
static void options_keep_the_bits(void) {
  const double p[2] = {1.5, -0.25}, q[1] = {3.0}, x[3] = {0.5, 0.3, 0.1};
  double storage[ROWS][3];
  const double *rows[ROWS];
  for (int i = 0; i < ROWS; ++i) {
    for (int j = 0; j < 3; ++j) storage[i][j] = 0.05 * (i + 1) + 0.3 * j - 0.4;
    rows[i] = storage[i];
  }
  const serix_series series = {14, 2.0, p, 2, q, 1, 3};
  double reference[ROWS], values[ROWS];
  static double ref_sums[ROWS * 15], sums[ROWS * 15];
  check(serix_e(&series, x, rows, ROWS, reference) == SERIX_OK, "serix_e");
  check(serix_degree_sums_e(&series, x, rows, ROWS, ref_sums) == SERIX_OK, "degree sums");
  const serix_options cases[] = {
      {0, 0, 0.0, 0},          /* the defaults */
      {4, 0, 0.0, 0},          /* threads */
      {3, 1u << 20, 0.0, 0},   /* a budget too small for a recorded plan: traversal re-run */
      {1, 512u << 20, 0.0, 0}, /* a generous budget */
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    unsigned char flags[ROWS];
    memset(values, 0, sizeof values);
    check(serix_evaluate(&series, &cases[c], x, rows, ROWS, values, flags) == SERIX_OK,
          "serix_evaluate with options");
    check(same_bits(values, reference, ROWS), "serix_evaluate gives the bits of serix_e");
    for (int i = 0; i < ROWS; ++i) check(flags[i] == 0, "rows in range have no flag");
    check(serix_evaluate_degree_sums(&series, &cases[c], x, rows, ROWS, sums) == SERIX_OK,
          "degree sums with options");
    check(same_bits(sums, ref_sums, ROWS * 15), "degree sums keep their bits");
  }
  check(serix_evaluate(&series, NULL, x, rows, ROWS, values, NULL) == SERIX_OK &&
            same_bits(values, reference, ROWS),
        "null options and null flags");
}

/* With one variable and no parameters the series is exp(x y) truncated, so the value is
 * exp(x y - 2 x). At x = 30, y = 5 its terms overflow doubles on the way (30^k 5^k), which the
 * standard evaluation caps and flags; the extended one sums them and gives log_abs = 90. */
static void range_flags_and_extended_range(void) {
  const double x[1] = {30.0}, far[1] = {5.0}, near[1] = {0.5};
  const double *rows[2] = {near, far};
  const serix_series series = {400, 2.0, NULL, 0, NULL, 0, 1};
  double values[2];
  unsigned char flags[2] = {255, 0};
  check(serix_evaluate(&series, NULL, x, rows, 2, values, flags) == SERIX_OK, "flags call");
  /* 1/k! underflows past k = 170 for every row; only the far row overflows. */
  check(flags[0] == SERIX_RANGE_UNDERFLOW, "the near row has only the underflow of 1/k!");
  check(flags[1] == (SERIX_RANGE_CAPPED | SERIX_RANGE_UNDERFLOW),
        "the overflowing row is flagged as capped");

  serix_extended_value out[2];
  const serix_options options = {2, 0, 0.0, 0};
  check(serix_evaluate_extended(&series, &options, x, rows, 2, out) == SERIX_OK, "extended");
  check(fabs(out[1].log_abs - 90.0) <= 1e-12 * 90.0, "extended log_abs = x y - 2 x");
  check(fabs(out[1].value / exp(90.0) - 1.0) <= 1e-13, "extended value = exp(90)");
  check(out[1].sign == 1.0 && out[1].degree == 400 && out[1].converged == 1, "extended row");
  check(fabs(out[0].value / exp(-45.0) - 1.0) <= 1e-13 && out[0].error >= 0.0,
        "extended row in range");

  /* A tolerance stops each row at its own degree. */
  const serix_options with_tol = {1, 0, 1e-10, 0};
  check(serix_evaluate_extended(&series, &with_tol, x, rows, 2, out) == SERIX_OK, "with tol");
  check(out[0].degree < out[1].degree && out[1].degree < 400 && out[0].converged == 1,
        "a tolerance picks a degree per row");
}

/* x = 500, y = -0.3: the series is exp(-150) and the value exp(-1150), far below the double
 * range, and so is its error: error rounds to 0, but log_error keeps it, and a row whose error
 * is not below its value is not converged. */
static void error_below_the_double_range(void) {
  const double x[1] = {500.0}, y[1] = {-0.3};
  const double *rows[1] = {y};
  const serix_series series = {1000, 2.0, NULL, 0, NULL, 0, 1};
  const serix_options plain = {1, 0, 0.0, 0};
  serix_extended_value out;
  check(serix_evaluate_extended(&series, &plain, x, rows, 1, &out) == SERIX_OK, "tiny call");
  check(out.error == 0.0 && isfinite(out.log_error) && out.log_error < -700.0,
        "an error below the double range survives in log_error");
  /* 27.63... = ln 1e12 */
  check(out.converged == 0 || out.log_error < out.log_abs - 27.631021115928547,
        "converged only where the error is within 1e-12 of the value");

  /* In range, log_error is the log of error. */
  const double x2[1] = {1.0}, y2[1] = {0.5};
  const double *rows2[1] = {y2};
  const serix_series short_series = {30, 2.0, NULL, 0, NULL, 0, 1};
  check(serix_evaluate_extended(&short_series, &plain, x2, rows2, 1, &out) == SERIX_OK,
        "in-range call");
  check(out.error > 0.0 && out.error < 1.0, "an error in range");
  /* The binade of error, 2^k <= error < 2^(k+1), bounds its log (no libm needed). */
  int k = 0;
  for (double e = out.error; e < 1.0; e *= 2.0) --k;
  const double ln2 = 0.6931471805599453;
  check(k * ln2 <= out.log_error && out.log_error < (k + 1) * ln2,
        "log_error is the log of error");
  check(out.converged == 1 && out.rounding_limited == 0, "exp(-1.5) converges at degree 30");
}

/* y = -1, x = 10: the terms (-10)^k / k! cancel about nine digits in double; asking for 15
 * digits gives exp(-30) to within a unit in the last place. */
static void digits_where_terms_cancel(void) {
  const double x[1] = {10.0}, y[1] = {-1.0};
  const double *rows[1] = {y};
  const serix_series series = {100, 2.0, NULL, 0, NULL, 0, 1};
  serix_extended_value out;
  const serix_options plain = {0, 0, 0.0, 0}, digits = {0, 0, 0.0, 15};
  check(serix_evaluate_extended(&series, &plain, x, rows, 1, &out) == SERIX_OK, "plain");
  check(out.error > 1e-12 * out.value, "double leaves an honest, large error");
  check(serix_evaluate_extended(&series, &digits, x, rows, 1, &out) == SERIX_OK, "digits");
  const double exact = exp(-30.0);
  check(fabs(out.value - exact) <= 2.3e-16 * exact && out.converged == 1 &&
            out.error <= 1e-15 * exact,
        "15 digits reach exp(-30)");
}

/* The function of one matrix argument against closed forms: 0F0(X) = exp(tr X) and
 * 1F0(a; X) = det(I - X)^-a, with the degree of each X picked by a tolerance. */
static void one_matrix_argument(void) {
  const double a[1] = {1.5}, x0[3] = {0.5, 0.3, 0.1}, x1[3] = {0.2, 0.1, 0.05};
  const double *xs[2] = {x0, x1};
  const serix_options options = {2, 0, 1e-13, 0};
  serix_extended_value out[2];
  const serix_series exp_series = {400, 2.0, NULL, 0, NULL, 0, 3};
  check(serix_pfq(&exp_series, &options, xs, 2, out) == SERIX_OK, "pfq 0F0");
  /* Each value lies within its own error estimate of the closed form. */
  check(fabs(out[0].value - exp(0.9)) <= out[0].error && out[0].error <= 1e-12 &&
            out[0].converged == 1,
        "0F0 = exp(tr X)");
  check(fabs(out[1].value - exp(0.35)) <= out[1].error && out[1].degree < out[0].degree,
        "0F0 of the smaller X stops earlier");
  const serix_series det_series = {2000, 2.0, a, 1, NULL, 0, 3};
  check(serix_pfq(&det_series, &options, xs + 1, 1, out) == SERIX_OK, "pfq 1F0");
  const double det = pow(0.8 * 0.9 * 0.95, -1.5);
  check(fabs(out[0].value - det) <= out[0].error && out[0].error <= 1e-12 * det &&
            out[0].converged == 1,
        "1F0(a; X) = det(I - X)^-a");
  /* 1F1(2; 3; -40) = (1 - 41 e^-40) / 800 cancels about 20 digits in double. */
  const double b[1] = {2.0}, c[1] = {3.0}, minus40[1] = {-40.0};
  const double *row[1] = {minus40};
  const serix_series kummer = {250, 2.0, b, 1, c, 1, 1};
  const serix_options digits = {1, 0, 0.0, 14};
  check(serix_pfq(&kummer, &digits, row, 1, out) == SERIX_OK, "pfq with digits");
  const double want = (1.0 - 41.0 * exp(-40.0)) / 800.0;
  check(fabs(out[0].value - want) <= 2e-15 * want && out[0].converged == 1,
        "14 digits of 1F1(2; 3; -40)");
  check(serix_pfq(&exp_series, NULL, xs, 2, NULL) == SERIX_BAD_ARGUMENT, "pfq null output");
}

static void refusals_have_statuses_and_messages(void) {
  const double x[1] = {1.0}, y[1] = {1.0};
  const double *rows[1] = {y};
  const serix_series series = {20, 2.0, NULL, 0, NULL, 0, 1};
  double value;
  serix_extended_value out;
  const serix_options negative_threads = {-1, 0, 0.0, 0}, one_byte = {1, 1, 0.0, 0};
  const serix_options bad_tol = {1, 0, -1.0, 0}, nan_tol = {1, 0, NAN, 0};
  const serix_options bad_digits = {1, 0, 0.0, 16};
  check(serix_evaluate(&series, &negative_threads, x, rows, 1, &value, NULL) ==
            SERIX_BAD_ARGUMENT, "negative threads");
  check(serix_evaluate(&series, &one_byte, x, rows, 1, &value, NULL) == SERIX_TOO_LARGE,
        "a budget of one byte");
  check(serix_evaluate_extended(&series, &bad_tol, x, rows, 1, &out) == SERIX_BAD_ARGUMENT,
        "negative tol");
  check(serix_evaluate_extended(&series, &nan_tol, x, rows, 1, &out) == SERIX_BAD_ARGUMENT,
        "NaN tol");
  check(serix_evaluate_extended(&series, &bad_digits, x, rows, 1, &out) == SERIX_BAD_ARGUMENT,
        "16 digits");
  check(serix_evaluate_extended(&series, NULL, x, rows, 1, NULL) == SERIX_BAD_ARGUMENT,
        "null output");
  check(serix_evaluate(NULL, NULL, x, rows, 1, &value, NULL) == SERIX_BAD_ARGUMENT,
        "null series");
  serix_series bad = series;
  bad.alpha = INFINITY;
  check(serix_evaluate(&bad, NULL, x, rows, 1, &value, NULL) == SERIX_BAD_ARGUMENT,
        "infinite alpha");

  const serix_status statuses[] = {SERIX_OK, SERIX_BAD_ARGUMENT, SERIX_TOO_LARGE,
                                   SERIX_OUT_OF_MEMORY, SERIX_UNAVAILABLE};
  for (size_t i = 0; i < 5; ++i) {
    const char *m = serix_status_message(statuses[i]);
    check(m != NULL && m[0] != '\0', "every status has a message");
    for (size_t j = 0; j < i; ++j)
      check(strcmp(m, serix_status_message(statuses[j])) != 0, "messages differ");
  }
  check(serix_status_message((serix_status)77) != NULL, "an unknown status has a message");
}

static void memory_settings(void) {
  size_t bytes = 0;
  check(serix_memory_setting("512M", &bytes) == SERIX_OK && bytes == (size_t)512 << 20, "512M");
  check(serix_memory_setting("65536", &bytes) == SERIX_OK && bytes == 65536, "65536");
  check(serix_memory_setting("0.25", &bytes) == SERIX_OK && bytes > 0 &&
            bytes <= serix_memory_budget() * 2 + 1,
        "a fraction of the available memory");
  const char *bad[] = {"", "abc", "-1", "1.5X", "nan"};
  for (size_t i = 0; i < 5; ++i)
    check(serix_memory_setting(bad[i], &bytes) == SERIX_BAD_ARGUMENT, "malformed setting");
  check(serix_memory_setting(NULL, &bytes) == SERIX_BAD_ARGUMENT, "null setting");
  check(serix_memory_budget() > 0, "a budget");
}

#if !defined(SERIX_VERSION_MAJOR) || !defined(SERIX_VERSION_MINOR) || \
    !defined(SERIX_VERSION_PATCH) || SERIX_VERSION_NUMBER < 100
#error "the version macros are missing"
#endif

static void version(void) {
  char text[64];
  snprintf(text, sizeof text, "%d.%d.%d", SERIX_VERSION_MAJOR, SERIX_VERSION_MINOR,
           SERIX_VERSION_PATCH);
  check(strcmp(text, SERIX_VERSION_STRING) == 0, "the version string matches its numbers");
  check(strcmp(serix_version(), SERIX_VERSION_STRING) == 0, "the library's own version");
}

int main(void) {
  options_keep_the_bits();
  range_flags_and_extended_range();
  error_below_the_double_range();
  digits_where_terms_cancel();
  one_matrix_argument();
  refusals_have_statuses_and_messages();
  memory_settings();
  version();
  if (failures == 0) printf("options: ok (serix %s)\n", serix_version());
  return failures == 0 ? 0 : 1;
}
