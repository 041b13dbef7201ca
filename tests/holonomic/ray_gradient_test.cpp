// The gradient d log|F| / dy_k of 1F1(a; c; Y) carried by the holonomic method's own vector
// (its first derivatives), against the series' relative gradient on a table of rows that
// covers each way the method reaches a value: distinct eigenvalues, Kummer's relation for a
// negative argument, coinciding eigenvalues, zero eigenvalues and alpha other than 2. And the
// ten-variable ray, value and gradient, against the series where it still reaches.
#include <cmath>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include <serix/serix_extended.hpp>
#include <serix/serix_holonomic.hpp>

namespace srx::test {
namespace {

struct GradientRow {
  const char *label;
  double a, c, alpha;
  std::vector<double> x;
  double tol; // of the method; the comparison allows ten times it (plus its estimate)
};

// The series' value and relative gradient of 1F1(a; c; X) to its automatic degree at 1e-15.
std::vector<double> series_gradient(const GradientRow &r, ExtendedValue &v) {
  const int n = static_cast<int>(r.x.size());
  const SeriesDefinition s{unbounded_degree, r.alpha, &r.a, 1, &r.c, 1, n};
  const double *xs[1] = {r.x.data()};
  ExtendedOptions o;
  o.tol = 1e-15;
  EXPECT_EQ(pfq(s, xs, 1, &v, o), Status::ok);
  std::vector<double> g(static_cast<std::size_t>(n));
  EXPECT_EQ(pfq_gradient(s, xs, 1, &v, g.data()), Status::ok);
  return g;
}

TEST(HolonomicGradient, MatchesTheSeriesGradientOnATableOfRows) {
  const std::vector<GradientRow> rows = {
      {"one_variable", 3.0, 7.0, 2.0, {60.0}, 1e-11},
      {"two_distinct", 1.5, 6.5, 2.0, {25.8, 14.2}, 1e-11},
      {"three_alpha_one", 2.0, 7.0, 1.0, {10.0, 7.0, 4.0}, 1e-11},
      {"four_alpha_half", 0.5, 7.5, 0.5, {4.5, 3.0, 2.25, 1.0}, 1e-11},
      // Kummer: F(X) = etr(X) F~(-X), so d log F / dx = 1 - d log F~ / dy at y = -x (a trace
      // the alternating series still sums to the last digits).
      {"three_negative", 1.5, 6.5, 2.0, {-4.5, -2.5, -1.0}, 1e-11},
      // A zero eigenvalue's component comes from the system's equation at y_i = 0.
      {"one_zero", 1.5, 4.0, 2.0, {8.0, 0.0, 3.2}, 1e-11},
      {"two_zeros_negative", 1.5, 4.0, 2.0, {0.0, -4.0, 0.0}, 1e-11},
      // Coinciding eigenvalues: the group's mean extrapolated over the spreads.
      {"coinciding_pair", 2.0, 7.0, 2.0, {5.0, 5.0, 2.0}, 1e-9},
      {"multiple_of_identity", 3.0, 8.0, 2.0, {4.0, 4.0, 4.0}, 1e-9},
  };
  for (const GradientRow &r : rows) {
    SCOPED_TRACE(r.label);
    ExtendedValue sv{};
    const std::vector<double> reference = series_gradient(r, sv);
    const int m = static_cast<int>(r.x.size());
    HolonomicOptions o;
    o.tol = r.tol;
    HolonomicValue v{};
    std::vector<double> g(static_cast<std::size_t>(m));
    ASSERT_EQ(hypergeometric_1f1_holonomic(r.a, r.c, r.x.data(), m, r.alpha, nullptr, 1, o, &v,
                                           g.data()),
              Status::ok);
    ASSERT_EQ(v.outcome, HolonomicOutcome::ok);
    EXPECT_NEAR(v.log_abs, sv.log_abs, 10.0 * r.tol * std::fabs(sv.log_abs) + 1e-13);
    for (int k = 0; k < m; ++k) {
      SCOPED_TRACE(k);
      const double ref = reference[static_cast<std::size_t>(k)];
      const double actual = std::fabs(g[static_cast<std::size_t>(k)] - ref);
      EXPECT_LE(actual, 10.0 * r.tol * (1.0 + std::fabs(ref)));
      EXPECT_LE(actual, v.gradient_error + 1e-14 * (1.0 + std::fabs(ref)))
          << "the estimate covers the error";
    }
  }
}

// pfq's entries by the method carry the same gradient, a curve at each scale's own argument
// t X, and at a scale 0 the gradient at 0: d/dy_k 1F1(a; c; 0) = a / c.
TEST(HolonomicGradient, PfqEntriesTakeTheGradientAtEachScale) {
  const double a = 1.5, c = 6.5, x[3] = {6.0, 3.5, 1.0};
  const double *xs[1] = {x};
  const double scales[3] = {2.0, 0.0, 1.0};
  PfqCall call;
  call.p = &a;
  call.q = &c;
  call.np = call.nq = 1;
  call.n = 3;
  call.xs = xs;
  call.nx = 1;
  call.scales = scales;
  call.nt = 3;
  call.tol = 1e-11;
  call.gradient = true;
  ASSERT_EQ(holonomic_obstacle(call), nullptr);
  ExtendedValue out[3];
  double g[9], error[3];
  int failed = 0;
  HolonomicOutcome why = HolonomicOutcome::lost;
  ASSERT_EQ(pfq_holonomic(call, out, failed, why, g, error), Status::ok);
  ASSERT_EQ(failed, -1);
  for (int j : {0, 2}) {
    SCOPED_TRACE(scales[j]);
    const GradientRow r{"scaled", a, c, 2.0, {scales[j] * x[0], scales[j] * x[1], scales[j] * x[2]}, 1e-11};
    ExtendedValue sv{};
    const std::vector<double> reference = series_gradient(r, sv);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(g[3 * j + k], reference[static_cast<std::size_t>(k)], 1e-10);
    EXPECT_GT(error[j], 0.0);
    EXPECT_LT(error[j], 1e-10);
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(g[3 + k], a / c);
  EXPECT_EQ(error[1], 0.0);
}

// Ten variables (Sigma^-1 eigenvalues 0.8^i, nu = 20: a = 5.5, c = 15.5, X = t Sigma^-1 / 2) at
// tr X = 3, where the series converges at a moderate degree: value and gradient.
TEST(HolonomicGradient, TenVariablesMatchTheSeries) {
  GradientRow r{"ten", 5.5, 15.5, 2.0, {}, 1e-10};
  double trace = 0.0;
  for (int i = 0; i < 10; ++i) {
    r.x.push_back(std::pow(0.8, i));
    trace += r.x.back();
  }
  for (double &v : r.x) v *= 3.0 / trace;
  ExtendedValue sv{};
  const std::vector<double> reference = series_gradient(r, sv);
  HolonomicOptions o;
  o.tol = r.tol;
  HolonomicValue v{};
  std::vector<double> g(10);
  ASSERT_EQ(hypergeometric_1f1_holonomic(r.a, r.c, r.x.data(), 10, 2.0, nullptr, 1, o, &v, g.data()),
            Status::ok);
  ASSERT_EQ(v.outcome, HolonomicOutcome::ok);
  EXPECT_TRUE(v.converged);
  EXPECT_NEAR(v.log_abs, sv.log_abs, 1e-10 * std::fabs(sv.log_abs));
  EXPECT_LE(std::fabs(v.log_abs - sv.log_abs), v.relative_error + 1e-14);
  for (int k = 0; k < 10; ++k)
    EXPECT_NEAR(g[static_cast<std::size_t>(k)], reference[static_cast<std::size_t>(k)], 1e-9) << k;
}

} // namespace
} // namespace srx::test
