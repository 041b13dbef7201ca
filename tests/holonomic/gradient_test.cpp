// The relative gradient d log|V| / dx_k of extended values (serix_extended.hpp): against central
// differences of the same truncated series at 1024 bits, against the closed form of the
// exponential row, where the values lie far outside the double range, and for pFq against the
// derivative of the confluent function and the homogeneity of the curve.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <serix/serix_extended.hpp>

#include "detail/series/request.h"
#include "wide_series.h"

namespace srx::test {
namespace {

SeriesDefinition definition(const Row &c) {
  return SeriesDefinition{c.max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                          static_cast<int>(c.q.size()), static_cast<int>(c.x.size())};
}

// The series without the prefactor at x + sign h e_k (sign 0: at x), at 1024 bits.
W wide_series(const Row &c, int k, int sign) {
  std::vector<W> x(c.x.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = W(c.x[i]);
  if (sign != 0) {
    const W h = W(1.0).scaled_by_power_of_two(-80);
    x[static_cast<std::size_t>(k)] = sign > 0 ? x[static_cast<std::size_t>(k)] + h
                                              : x[static_cast<std::size_t>(k)] - h;
  }
  return wide_series_at(c, x);
}

// d log|S| / dx_k of the series S without the prefactor, by the central difference with step
// 2^-80 at 1024 bits (its error ~ h^2, far below a double's).
double wide_relative_derivative(const Row &c, int k) {
  const W d = (wide_series(c, k, 1) - wide_series(c, k, -1)).scaled_by_power_of_two(79);
  return (d / wide_series(c, k, 0)).to_double();
}

TEST(ExtendedGradient, MatchesWideCentralDifferencesOnATableOfRows) {
  const std::vector<Row> rows = {
      {"one_variable", 40, 2.0, {1.5}, {3.25}, {0.7}, {1.3}},
      {"two_1f1", 30, 2.0, {1.3}, {3.1}, {1.1, 0.6}, {1.0, 1.0}},
      {"two_2f1_alpha1", 24, 1.0, {0.5, 2.0}, {2.5}, {0.45, -0.3}, {0.8, 0.6}},
      {"three_alpha_half_zero_eigenvalue", 20, 0.5, {-0.7}, {2.2}, {0.9, 0.0, 0.2}, {0.4, 1.1, 0.3}},
      {"three_negative_no_parameters", 24, 2.0, {}, {}, {-0.6, -0.4, -0.25}, {1.2, 0.5, 0.9}},
      {"four_0f1_truncated_early", 6, 2.0, {}, {4.5}, {1.5, 1.35, 0.3, 0.1}, {1.0, 0.8, 0.6, 0.5}},
      {"five_1f1", 16, 2.0, {2.0}, {6.0}, {0.5, 0.4, 0.3, 0.2, 0.1}, {1.0, 1.0, 1.0, 1.0, 1.0}},
      // Rows whose series leaves the double range somewhere: in the powers of x, in those of
      // the row, in the degree sums, in the coefficients 1/k! themselves.
      {"x_powers_below_the_range", 12, 2.0, {1.5}, {2.5}, {1e-160, 0.5}, {1.0, 0.8}},
      {"row_powers_below_the_range", 10, 1.0, {0.5}, {1.5}, {0.7, 0.4}, {1e-100, 0.9}},
      {"sums_above_the_range", 300, 2.0, {300.0}, {}, {3.0}, {1.0}},
      {"coefficients_below_the_range", 200, 2.0, {}, {}, {0.3}, {1.3}},
  };
  for (const Row &c : rows) {
    SCOPED_TRACE(c.label);
    const int n = static_cast<int>(c.x.size());
    const double *y[1] = {c.y.data()};
    ExtendedValue v{};
    ASSERT_EQ(evaluate_extended(definition(c), c.x.data(), y, 1, &v), Status::ok);
    std::vector<double> g(static_cast<std::size_t>(n));
    ASSERT_EQ(evaluate_extended_gradient(definition(c), c.x.data(), y, 1, &v, g.data()),
              Status::ok);
    for (int k = 0; k < n; ++k) {
      // The prefactor e^(-2 sum x) adds -2 to every component.
      const double ref = wide_relative_derivative(c, k) - 2.0;
      EXPECT_NEAR(g[static_cast<std::size_t>(k)], ref, 4e-15 * (1.0 + std::fabs(ref))) << "k = " << k;
    }
    // The plan's call is the same computation.
    SeriesPlan plan;
    ASSERT_EQ(plan.build(c.max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                         static_cast<int>(c.q.size()), n),
              Status::ok);
    std::vector<double> gp(static_cast<std::size_t>(n));
    ASSERT_EQ(plan.evaluate_extended_gradient(c.x.data(), y, 1, &v, gp.data()), Status::ok);
    EXPECT_EQ(gp, g);
  }
}

// log T_K(u) with T_K(u) = sum_{d <= K} u^d / d!, summed relative to its largest term.
long double log_truncated_exponential(long double u, int K) {
  std::vector<long double> log_term(static_cast<std::size_t>(K) + 1);
  long double largest = 0.0L;
  for (int d = 0; d <= K; ++d) {
    log_term[static_cast<std::size_t>(d)] = d * std::log(u) - std::lgamma(d + 1.0L);
    largest = std::fmax(largest, log_term[static_cast<std::size_t>(d)]);
  }
  long double sum = 0.0L;
  for (long double l : log_term) sum += std::exp(l - largest);
  return largest + std::log(sum);
}

// The row c 1_n without parameters: V = e^(-2 s) T_K(c s), s = sum x, so every component of
// the relative gradient is c T_(K-1)(c s) / T_K(c s) - 2, whatever the size of V. The case
// with large x puts V far below the double range (only log_abs holds it); there and in the
// last case the automatic degree decides K.
TEST(ExtendedGradient, ExponentialRowMatchesItsClosedFormInAndBeyondTheDoubleRange) {
  struct Case {
    double alpha, c, tol;
    int max;
    std::vector<double> x;
  };
  const std::vector<Case> cases = {
      {2.0, 1.0, 0.0, 30, {0.5, 0.25}},
      {1.0, 0.5, 0.0, 8, {1.5, 2.5}},                 // truncated well before convergence
      {2.0, 2.0, 0.0, 20, {0.3, 0.2, 0.1, 0.15, 0.05}},
      {2.0, 0.25, 1e-14, unbounded_degree, {400.0, 300.0}}, // V ~ e^-1400 T(175) ~ e^-1225
      {0.5, 1.0, 1e-14, unbounded_degree, {1.0, 0.5, 0.25}},
  };
  for (const Case &k : cases) {
    const int n = static_cast<int>(k.x.size());
    SCOPED_TRACE(n);
    double s = 0.0;
    for (double v : k.x) s += v;
    const std::vector<double> row(k.x.size(), k.c);
    const double *y[1] = {row.data()};
    const SeriesDefinition def{k.max, k.alpha, nullptr, 0, nullptr, 0, n};
    ExtendedOptions o;
    o.tol = k.tol;
    ExtendedValue v{};
    ASSERT_EQ(evaluate_extended(def, k.x.data(), y, 1, &v, o), Status::ok);
    std::vector<double> g(static_cast<std::size_t>(n));
    ASSERT_EQ(evaluate_extended_gradient(def, k.x.data(), y, 1, &v, g.data()), Status::ok);
    const long double u = static_cast<long double>(k.c) * s;
    const double ref = static_cast<double>(
        k.c * std::exp(log_truncated_exponential(u, v.degree - 1) -
                       log_truncated_exponential(u, v.degree)) - 2.0L);
    for (double gk : g) EXPECT_NEAR(gk, ref, 1e-13 * (1.0 + std::fabs(ref)));
  }
}

TEST(ExtendedGradient, NaNWhereTheEntryHasNoValueAndRefusals) {
  const Row c{"pole", 10, 2.0, {1.0}, {-1.0}, {0.3, 0.2}, {1.0, 1.0}};
  const double *y[1] = {c.y.data()};
  ExtendedValue v{};
  ASSERT_EQ(evaluate_extended(definition(c), c.x.data(), y, 1, &v), Status::ok);
  ASSERT_TRUE(std::isnan(v.value));
  std::vector<double> g(2);
  ASSERT_EQ(evaluate_extended_gradient(definition(c), c.x.data(), y, 1, &v, g.data()), Status::ok);
  EXPECT_TRUE(std::isnan(g[0]) && std::isnan(g[1]));

  const std::vector<double> x(17, 0.1), ones(17, 1.0);
  const double *row[1] = {ones.data()};
  const SeriesDefinition wide{4, 2.0, nullptr, 0, nullptr, 0, 17};
  std::vector<double> g17(17);
  EXPECT_EQ(evaluate_extended_gradient(wide, x.data(), row, 1, &v, g17.data()), Status::bad_argument);
  EXPECT_EQ(pfq_gradient(wide, row, 1, &v, g17.data()), Status::bad_argument);
  const SeriesDefinition bad{-1, 2.0, nullptr, 0, nullptr, 0, 2};
  EXPECT_EQ(evaluate_extended_gradient(bad, x.data(), row, 1, &v, g.data()), Status::bad_argument);
  SeriesPlan none;
  EXPECT_EQ(none.evaluate_extended_gradient(x.data(), row, 1, &v, g.data()), Status::bad_argument);
}

// One variable: d/dx 1F1(a; c; x) = (a / c) 1F1(a + 1; c + 1; x), so the relative gradient is
// (a / c) 1F1(a + 1; c + 1; x) / 1F1(a; c; x), both by pfq (at x = -8 the series cancels,
// at x = 800 the values lie far beyond the double range).
TEST(PfqGradient, OneVariableIsTheContiguousRatioOfTheConfluentFunction) {
  struct Case {
    double a, c, x;
  };
  for (const Case &k : {Case{1.5, 3.25, 0.7}, Case{-2.5, 4.0, 6.0}, Case{2.0, 7.0, 800.0},
                        Case{0.5, 1.5, -8.0}}) {
    SCOPED_TRACE(k.x);
    const double p[1] = {k.a}, q[1] = {k.c}, p1[1] = {k.a + 1}, q1[1] = {k.c + 1};
    const double *xs[1] = {&k.x};
    ExtendedOptions o;
    o.tol = 1e-15;
    ExtendedValue v{}, v1{};
    ASSERT_EQ(pfq({unbounded_degree, 2.0, p, 1, q, 1, 1}, xs, 1, &v, o), Status::ok);
    ASSERT_EQ(pfq({unbounded_degree, 2.0, p1, 1, q1, 1, 1}, xs, 1, &v1, o), Status::ok);
    double g = 0.0;
    ASSERT_EQ(pfq_gradient({unbounded_degree, 2.0, p, 1, q, 1, 1}, xs, 1, &v, &g), Status::ok);
    const double ref = k.a / k.c * v1.sign * v.sign * std::exp(v1.log_abs - v.log_abs);
    // At x = -8 the terms reach e^8 times the value: both lose about four digits to cancellation;
    // at x = 800 each value is a sum of a thousand terms.
    const double within = k.x < 0 ? 1e-11 : (k.x > 100 ? 2e-13 : 1e-14);
    EXPECT_NEAR(g, ref, within * std::fabs(ref));
  }
}

TEST(PfqGradient, MatchesWideCentralDifferencesAndTheCurveAgreesWithIt) {
  // pFq(X) is the two-argument series at (X, 1_n) without the prefactor.
  const std::vector<Row> rows = {
      {"two_1f1", 24, 2.0, {1.3}, {3.1}, {1.1, 0.6}, {1.0, 1.0}},
      {"three_2f1_alpha1", 20, 1.0, {0.5, 1.25}, {2.5}, {0.45, -0.3, 0.2}, {1.0, 1.0, 1.0}},
      {"four_0f1", 14, 2.0, {}, {4.5}, {0.8, 0.6, 0.4, 0.2}, {1.0, 1.0, 1.0, 1.0}},
  };
  for (const Row &c : rows) {
    SCOPED_TRACE(c.label);
    const int n = static_cast<int>(c.x.size());
    const double *xs[1] = {c.x.data()};
    ExtendedValue v{};
    ASSERT_EQ(pfq(definition(c), xs, 1, &v), Status::ok);
    std::vector<double> g(static_cast<std::size_t>(n));
    ASSERT_EQ(pfq_gradient(definition(c), xs, 1, &v, g.data()), Status::ok);
    for (int k = 0; k < n; ++k) {
      const double ref = wide_relative_derivative(c, k);
      EXPECT_NEAR(g[static_cast<std::size_t>(k)], ref, 4e-15 * (1.0 + std::fabs(ref))) << "k = " << k;
    }
    // The curve at t = 1 and t = 0.5 against pfq at X and X / 2; at t = 0 the gradient at 0,
    // d/dy_k pFq(0) = prod p / prod q (the degree-one term is that times tr Y).
    const double t[3] = {1.0, 0.5, 0.0};
    ExtendedValue curve[3];
    ASSERT_EQ(pfq_curve(definition(c), c.x.data(), t, 3, curve), Status::ok);
    std::vector<double> gc(3 * static_cast<std::size_t>(n));
    ASSERT_EQ(pfq_curve_gradient(definition(c), c.x.data(), t, 3, curve, gc.data()), Status::ok);
    std::vector<double> half(c.x);
    for (double &h : half) h *= 0.5;
    const double *hs[1] = {half.data()};
    ExtendedValue vh{};
    ASSERT_EQ(pfq(definition(c), hs, 1, &vh), Status::ok);
    std::vector<double> gh(static_cast<std::size_t>(n));
    ASSERT_EQ(pfq_gradient(definition(c), hs, 1, &vh, gh.data()), Status::ok);
    double at_zero = 1.0;
    for (double p : c.p) at_zero *= p;
    for (double q : c.q) at_zero /= q;
    for (int k = 0; k < n; ++k) {
      const std::size_t u = static_cast<std::size_t>(k);
      EXPECT_NEAR(gc[u], g[u], 1e-14 * (1.0 + std::fabs(g[u])));
      EXPECT_NEAR(gc[u + static_cast<std::size_t>(n)], gh[u], 1e-14 * (1.0 + std::fabs(gh[u])));
      EXPECT_NEAR(gc[u + 2 * static_cast<std::size_t>(n)], at_zero, 1e-15 * std::fabs(at_zero));
    }
  }
}

} // namespace
} // namespace srx::test
