// The gradient's degree sums in double (dual_degree_sums.h): where they stay in range they are
// the Scaled evaluation's sums bit for bit, the pairs that leave the range are found and left to
// it, and rows and points evaluated together get the gradients each gets alone.
#include <cmath>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include <serix/serix_extended.hpp>

#include "detail/holonomic/dual_degree_sums.h"
#include "detail/numbers/jet.h"
#include "detail/numbers/scaled.h"
#include "detail/series/request.h"
#include "detail/series/seeded_series.h"

namespace srx::test {
namespace {

struct Case {
  const char *label;
  int max;
  double alpha;
  std::vector<double> p, q;
  std::vector<std::vector<double>> xs, rows; // one x against the rows, or the xs against one row
  std::vector<bool> clean;                   // expected, per pair
};

detail::Series series_of(const Case &c) {
  detail::Series s;
  s.max = c.max;
  s.alpha = c.alpha;
  s.p = c.p.data();
  s.np = static_cast<int>(c.p.size());
  s.q = c.q.data();
  s.nq = static_cast<int>(c.q.size());
  s.n = static_cast<int>((c.xs.empty() ? c.rows : c.xs)[0].size());
  return s;
}

std::vector<const double *> pointers(const std::vector<std::vector<double>> &v) {
  std::vector<const double *> p;
  for (const auto &e : v) p.push_back(e.data());
  return p;
}

// The degree sums of one pair over Dual<N, Scaled> throughout (the reference evaluation).
template <int N>
std::vector<detail::Dual<N, detail::Scaled>> scaled_sums(const Case &c, const double *x,
                                                         const double *row) {
  using T = detail::Dual<N, detail::Scaled>;
  const double *rows[1] = {row};
  const detail::Request r = detail::make_request(series_of(c), detail::Batch{x, rows, 1});
  std::vector<T> seeded, coef(static_cast<std::size_t>(c.max) + 1);
  for (int k = 0; k < N; ++k) seeded.push_back(T::seed(x[k], k));
  int pole = 0;
  EXPECT_EQ(detail::seeded_degree_sums<T>(r, seeded.data(), coef.data(), nullptr, pole),
            Status::ok);
  return coef;
}

// Runs the double pass on the case, checks which pairs it kept, and that every kept pair has
// the reference sums (compared as doubles: a zero's sign may differ, nothing else).
template <int N> void check_case(const Case &c) {
  SCOPED_TRACE(c.label);
  const auto xs = pointers(c.xs), rows = pointers(c.rows);
  const std::size_t pairs = c.clean.size(), stride = static_cast<std::size_t>(c.max) + 1;
  std::vector<detail::Dual<N, double>> coef(pairs * stride);
  std::vector<char> clean_bytes(pairs);
  bool *clean = reinterpret_cast<bool *>(clean_bytes.data());
  ASSERT_EQ(detail::dual_degree_sums<N>(series_of(c), xs.data(), static_cast<int>(xs.size()),
                                        rows.data(), static_cast<int>(rows.size()), coef.data(),
                                        clean),
            Status::ok);
  for (std::size_t i = 0; i < pairs; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(clean[i], c.clean[i]);
    if (!clean[i]) continue;
    const auto ref = scaled_sums<N>(c, xs[xs.size() == 1 ? 0 : i], rows[rows.size() == 1 ? 0 : i]);
    for (std::size_t k = 0; k < stride; ++k) {
      const auto &d = coef[i * stride + k];
      EXPECT_EQ(d.value(), ref[k].value().to_double()) << "degree " << k;
      for (int j = 0; j < N; ++j)
        EXPECT_EQ(d.derivative(j), ref[k].derivative(j).to_double()) << "degree " << k;
    }
  }
}

void check(const Case &c) {
  switch (series_of(c).n) {
  case 1: return check_case<1>(c);
  case 2: return check_case<2>(c);
  case 3: return check_case<3>(c);
  case 5: return check_case<5>(c);
  default: FAIL() << "no case for this n";
  }
}

TEST(DualDegreeSums, InRangeTheyAreTheScaledSumsBitForBit) {
  const std::vector<Case> cases = {
      {"one_variable", 40, 2.0, {1.5}, {3.25}, {{0.7}}, {{1.3}, {-0.4}}, {true, true}},
      {"two_2f1_alpha1_full_length", 24, 1.0, {0.5, 2.0}, {2.5}, {{0.45, -0.3}},
       {{0.8, 0.6}, {1.0, 1.0}, {-0.5, 2.0}}, {true, true, true}},
      {"three_alpha_half_zero_eigenvalue", 20, 0.5, {-0.7}, {2.2}, {{0.9, 0.0, 0.2}},
       {{0.4, 1.1, 0.3}, {0.0, 0.0, 0.0}}, {true, true}},
      {"three_negative_no_parameters", 24, 2.0, {}, {}, {{-0.6, -0.4, -0.25}},
       {{1.2, 0.5, 0.9}}, {true}},
      {"five_1f1", 16, 2.0, {2.3}, {6.0}, {{0.5, 0.4, 0.3, 0.2, 0.1}},
       {{1.0, 1.0, 1.0, 1.0, 1.0}, {0.3, -0.2, 0.9, 1.4, 0.6}}, {true, true}},
      {"points_against_ones", 20, 2.0, {1.3}, {3.1},
       {{1.1, 0.6, 0.2}, {-0.5, 0.25, 2.0}, {0.0, 0.3, 0.3}}, {{1.0, 1.0, 1.0}},
       {true, true, true}},
  };
  for (const Case &c : cases) check(c);
}

TEST(DualDegreeSums, PairsThatLeaveTheRangeAreLeftToTheScaledEvaluation) {
  const std::vector<Case> cases = {
      // x^2 lies below the normal range: every pair shares x's tables.
      {"x_powers_below_the_range", 12, 2.0, {1.5}, {2.5}, {{1e-160, 0.5}},
       {{1.0, 0.8}, {0.5, 0.5}}, {false, false}},
      // Only the second row's powers underflow.
      {"one_row_below_the_range", 10, 1.0, {0.5}, {1.5}, {{0.7, 0.4}},
       {{1.0, 0.9}, {1e-100, 0.9}}, {true, false}},
      // The first row's degree sums pass 1e308; the second row's stay small.
      {"sums_above_the_range", 300, 2.0, {300.0}, {}, {{3.0, 2.0}}, {{1.0, 1.0}, {0.1, 0.1}},
       {false, true}},
      // The coefficient 1/k! of 0F0 leaves the range near k = 171: the traversal's own numbers.
      {"coefficients_below_the_range", 200, 2.0, {}, {}, {{0.3}}, {{1.3}}, {false}},
      // A point whose series overflows, beside one that stays in range.
      {"points_one_above_the_range", 300, 2.0, {300.0}, {}, {{0.3, 0.2}, {3.0, 2.0}},
       {{1.0, 1.0}}, {true, false}},
  };
  for (const Case &c : cases) check(c);
}

// Rows evaluated in one call, some kept in double and some not, get the gradients each row gets
// alone; so do points in groups (with the series of each group to its own largest degree)
// against single points.
TEST(DualDegreeSums, RowsAndPointsTogetherGetTheGradientsEachGetsAlone) {
  const double p[1] = {1.5}, q[1] = {2.5};
  const SeriesDefinition s{14, 2.0, p, 1, q, 1, 2};
  const std::vector<double> x = {0.7, 0.4};
  const std::vector<std::vector<double>> rows = {{1.0, 0.9}, {1e-100, 0.9}, {-0.3, 0.6}, {1e3, 2e3}};
  const auto row = pointers(rows);
  std::vector<ExtendedValue> v(rows.size());
  ASSERT_EQ(evaluate_extended(s, x.data(), row.data(), rows.size(), v.data()), Status::ok);
  std::vector<double> g(2 * rows.size());
  ASSERT_EQ(evaluate_extended_gradient(s, x.data(), row.data(), rows.size(), v.data(), g.data()),
            Status::ok);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    double alone[2];
    ASSERT_EQ(evaluate_extended_gradient(s, x.data(), row.data() + i, 1, &v[i], alone), Status::ok);
    EXPECT_EQ(g[2 * i], alone[0]);
    EXPECT_EQ(g[2 * i + 1], alone[1]);
  }

  // 20 points of 1F0(300; X) to degree 300: passes of fewer points than a pass may take (the
  // tables' storage), one point whose series leaves the range, one with NaN.
  const double big[1] = {300.0};
  const SeriesDefinition pd{300, 2.0, big, 1, nullptr, 0, 2};
  std::vector<std::vector<double>> points;
  for (int i = 0; i < 20; ++i) points.push_back({0.05 * i - 0.5, 0.025 * i});
  points[3] = {3.0, 2.0};
  points[17] = {std::nan(""), 0.5};
  const auto xs = pointers(points);
  std::vector<ExtendedValue> pv(points.size());
  ASSERT_EQ(pfq(pd, xs.data(), points.size(), pv.data()), Status::ok);
  std::vector<double> pg(2 * points.size());
  ASSERT_EQ(pfq_gradient(pd, xs.data(), points.size(), pv.data(), pg.data()), Status::ok);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    double alone[2];
    ASSERT_EQ(pfq_gradient(pd, xs.data() + i, 1, &pv[i], alone), Status::ok);
    if (i == 17) {
      EXPECT_TRUE(std::isnan(pg[2 * i]) && std::isnan(pg[2 * i + 1]));
      continue;
    }
    EXPECT_EQ(pg[2 * i], alone[0]);
    EXPECT_EQ(pg[2 * i + 1], alone[1]);
  }
}

} // namespace
} // namespace srx::test
