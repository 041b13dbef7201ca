// Rows of a series for the derivative tests, and the truncated series itself at 1024 bits at
// any point x (given as wide numbers, so that a step of 2^-80 is represented exactly): the
// reference that difference quotients are taken of.
#ifndef SERIX_TESTS_HOLONOMIC_WIDE_SERIES_H
#define SERIX_TESTS_HOLONOMIC_WIDE_SERIES_H

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "detail/numbers/wide_float.h"
#include "detail/series/request.h"
#include "detail/series/seeded_series.h"

namespace srx::test {

using W = detail::WideFloat<16>;

struct Row {
  const char *label;
  int max;
  double alpha;
  std::vector<double> p, q, x, y;
};

// The series of c (no prefactor) at the point x instead of c.x, against the row c.y, at 1024
// bits: the degree sums to c.max, summed from the highest degree down.
inline W wide_series_at(const Row &c, const std::vector<W> &x) {
  const double *y[1] = {c.y.data()};
  const detail::Request r = detail::make_request(c.max, c.alpha, c.p, c.q, c.x.data(),
                                                 static_cast<int>(c.x.size()), y, 1);
  std::vector<W> coef(static_cast<std::size_t>(c.max) + 1);
  int pole = 0;
  EXPECT_EQ(detail::seeded_degree_sums<W>(r, x.data(), coef.data(), nullptr, pole), Status::ok);
  W sum(0.0);
  for (const W &v : coef) sum = v + sum;
  return sum;
}

} // namespace srx::test

#endif
