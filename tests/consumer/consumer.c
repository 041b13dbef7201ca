/* A C program using the engine through its public header only: the header must be valid C, the
 * documented ownership (the caller frees serix's result with free) must hold, and the typed
 * entry must give serix's bits and say why it refuses a call. Built in the tree and, by
 * scripts/test-install, against an installed tree (CMake package and pkg-config). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <serix/serix.h>

static int same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

int main(void) {
  const double max = 10, alpha = 2.0, p[1] = {1.5}, q[1] = {3.0}, x[3] = {0.5, 0.3, 0.1};
  const double row0[3] = {1.2, 0.4, 2.2}, row1[3] = {1.0, 1.0, 1.0};
  const double *rows[2] = {row0, row1};
  const double *prhs[6] = {&max, &alpha, p, q, x, row0};
  const int num_prhs[6] = {1, 1, 1, 1, 3, 3};
  double *res = serix(6, rows, prhs, num_prhs, 2);
  if (res == NULL) {
    fprintf(stderr, "serix returned null\n");
    return 1;
  }
  int ok = isfinite(res[0]) && res[0] > 0 && isfinite(res[1]) && res[1] > 0;
  printf("%.17g %.17g\n", res[0], res[1]);

  const serix_series series = {10, 2.0, p, 1, q, 1, 3};
  double values[2] = {0, 0}, sums[2 * 11];
  size_t bytes = 0;
  ok = ok && serix_check_series(&series) == SERIX_OK;
  ok = ok && serix_e(&series, x, rows, 2, values) == SERIX_OK;
  ok = ok && same_bits(values[0], res[0]) && same_bits(values[1], res[1]);
  ok = ok && serix_degree_sums_e(&series, x, rows, 2, sums) == SERIX_OK;
  ok = ok && serix_working_bytes(&series, 2, &bytes) == SERIX_OK && bytes > 0;
  {
    double s = 0.0;
    for (int k = 0; k <= 10; ++k) s = sums[11 + k] + s;
    ok = ok && same_bits(s, res[1]);
  }
  {
    serix_series bad = series;
    bad.alpha = NAN;
    ok = ok && serix_e(&bad, x, rows, 2, values) == SERIX_BAD_ARGUMENT;
    bad = series;
    bad.max_degree = 100000;
    ok = ok && serix_e(&bad, x, rows, 2, values) == SERIX_TOO_LARGE;
  }
  free(res);
  if (!ok) fprintf(stderr, "the typed entry disagrees with serix\n");
  return ok ? 0 : 1;
}
