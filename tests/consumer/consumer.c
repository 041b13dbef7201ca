/* A C program using the engine through its public header only: the header must be valid C,
 * and the documented ownership (the caller frees the result with free) must hold. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <serix/serix.h>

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
  const int ok = isfinite(res[0]) && res[0] > 0 && isfinite(res[1]) && res[1] > 0;
  printf("%.17g %.17g\n", res[0], res[1]);
  free(res);
  return ok ? 0 : 1;
}
