// A C++ program using an installed serix: the plan interface gives the C entry's bits, and
// every failure comes back as a status.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <serix/serix.h>
#include <serix/serix_plan.hpp>

int main() {
  const double p[] = {1.5}, q[] = {3.0}, x[] = {0.5, 0.3, 0.1};
  const double row0[] = {1.2, 0.4, 2.2}, row1[] = {1.0, 1.0, 1.0}, row2[] = {0.1, 0.2, 0.3};
  const double *rows[] = {row0, row1, row2};
  srx::SeriesPlan plan;
  if (plan.build(12, 2.0, p, 1, q, 1, 3) != srx::Status::ok) return 1;
  std::vector<double> from_plan(3), from_c(3);
  if (plan.evaluate(x, rows, 3, from_plan.data(), 2) != srx::Status::ok) return 1;
  const serix_series series{12, 2.0, p, 1, q, 1, 3};
  if (serix_e(&series, x, rows, 3, from_c.data()) != SERIX_OK) return 1;
  if (std::memcmp(from_plan.data(), from_c.data(), 3 * sizeof(double)) != 0) return 1;
  if (plan.build(5, NAN, p, 1, q, 1, 3) != srx::Status::bad_argument) return 1;
  std::printf("%.17g %.17g %.17g\n", from_plan[0], from_plan[1], from_plan[2]);
  return 0;
}
