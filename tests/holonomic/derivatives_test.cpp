// The series with derivatives: every mixed derivative d_S and the gradient against central
// differences of the same series evaluated at 1024 bits (where a difference quotient with a
// step of 2^-80 is exact to far more digits than a double holds), and against the closed form
// of the row c (1, .., 1) without parameters, whose series is the truncated exponential
// T(c sum x).
#include <cmath>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "detail/holonomic/derivatives.h"
#include "detail/numbers/jet.h"
#include "detail/numbers/wide_float.h"
#include "detail/series/request.h"
#include "detail/series/seeded_series.h"
#include "wide_series.h"

namespace srx::test {
namespace {

using detail::mixed_derivatives;
using detail::value_and_gradient;
using detail::WithPrefactor;

const std::vector<Row> &rows() {
  static const std::vector<Row> r = {
      {"one_variable", 18, 2.0, {1.5}, {3.25}, {0.7}, {1.3}},
      {"two_1f1", 16, 2.0, {1.3}, {3.1}, {1.1, 0.6}, {1.0, 1.0}},
      {"two_2f1_alpha1", 14, 1.0, {0.5, 2.0}, {2.5}, {0.45, -0.3}, {0.8, 0.6}},
      {"three_alpha_half", 12, 0.5, {-0.7}, {2.2}, {0.9, 0.5, 0.2}, {0.4, 1.1, 0.3}},
      {"three_no_parameters", 12, 2.0, {}, {}, {0.6, -0.4, 0.25}, {1.2, 0.5, 0.9}},
      {"four_0f1", 10, 2.0, {}, {4.5}, {0.5, 0.35, 0.3, 0.1}, {1.0, 0.8, 0.6, 0.5}},
  };
  return r;
}

detail::Request request(const Row &c, const double *x, const double *const *y, int nrows) {
  return detail::make_request(c.max, c.alpha, c.p, c.q, x, static_cast<int>(c.x.size()), y,
                              static_cast<std::size_t>(nrows));
}

// The series (no prefactor) at x + sum_{k in S} sign_k h e_k, at 1024 bits.
W wide_series(const Row &c, unsigned s, unsigned signs, int h_log2) {
  const std::size_t n = c.x.size();
  std::vector<W> x(n);
  for (std::size_t k = 0; k < n; ++k) {
    x[k] = W(c.x[k]);
    if (s >> k & 1u) {
      const W h = W(1.0).scaled_by_power_of_two(h_log2);
      x[k] = (signs >> k & 1u) ? x[k] - h : x[k] + h;
    }
  }
  return wide_series_at(c, x);
}

// d_S F by the central difference of order |S|: sum over the 2^|S| sign patterns of
// (-1)^(minus signs) F(x + h signs) / (2h)^|S|; its error is O(h^2) relative.
double central_difference(const Row &c, unsigned s) {
  constexpr int h_log2 = -80;
  W sum(0.0);
  for (unsigned signs = s;; signs = (signs - 1) & s) {
    const W v = wide_series(c, s, signs, h_log2);
    sum = (__builtin_popcount(signs) % 2 == 0) ? sum + v : sum - v;
    if (signs == 0) break;
  }
  return sum.scaled_by_power_of_two(-static_cast<std::int64_t>(__builtin_popcount(s)) * (h_log2 + 1))
      .to_double();
}

TEST(MixedDerivatives, EverySubsetMatchesWideCentralDifferences) {
  for (const Row &c : rows()) {
    SCOPED_TRACE(c.label);
    const int n = static_cast<int>(c.x.size());
    const unsigned subsets = 1u << n;
    const double *y[1] = {c.y.data()};
    std::vector<double> d(subsets);
    detail::DerivativeBounds bounds;
    ASSERT_EQ(mixed_derivatives(request(c, c.x.data(), y, 1), WithPrefactor::no, d.data(), &bounds),
              Status::ok);
    double scale = 0.0;
    for (double v : d) scale = std::fmax(scale, std::fabs(v));
    for (unsigned s = 0; s < subsets; ++s) {
      const double ref = central_difference(c, s);
      EXPECT_NEAR(d[s], ref, 2e-15 * scale) << "S = " << s;
    }
    EXPECT_GT(bounds.tail, 0.0);
    EXPECT_LT(bounds.tail, 1e-4 * scale) << "the rows are chosen where the series has converged";
    EXPECT_GE(bounds.magnitude, scale);
  }
}

TEST(Gradient, MatchesTheSingletonMixedDerivativesWithAndWithoutPrefactor) {
  for (const Row &c : rows()) {
    SCOPED_TRACE(c.label);
    const int n = static_cast<int>(c.x.size());
    // Two rows in one traversal: each row's derivatives are its own.
    const std::vector<double> other(c.y.size(), 0.75);
    const double *y[2] = {other.data(), c.y.data()};
    for (WithPrefactor with : {WithPrefactor::no, WithPrefactor::yes}) {
      std::vector<double> d(2u << n), g(2 * static_cast<std::size_t>(n + 1));
      const detail::Request r = request(c, c.x.data(), y, 2);
      ASSERT_EQ(mixed_derivatives(r, with, d.data(), nullptr), Status::ok);
      ASSERT_EQ(value_and_gradient(r, with, g.data()), Status::ok);
      for (int row = 0; row < 2; ++row) {
        const double *dr = d.data() + (static_cast<std::size_t>(row) << n);
        const double *gr = g.data() + static_cast<std::size_t>(row) * (n + 1);
        EXPECT_EQ(gr[0], dr[0]);
        for (int k = 0; k < n; ++k)
          EXPECT_NEAR(gr[1 + k], dr[1u << k], 1e-15 * std::fabs(dr[0]) + 1e-300);
      }
    }
  }
}

// T^(i)(u) = sum_{k <= max - i} u^k / k!, the i-th derivative of the truncated exponential.
long double truncated_exponential_derivative(long double u, int max, int i) {
  long double term = 1.0L, sum = 1.0L;
  for (int k = 1; k <= max - i; ++k) {
    term *= u / k;
    sum += term;
  }
  return max - i < 0 ? 0.0L : sum;
}

// g(s) = e^(-2s) T(c s) with s = sum x: d_S V = g^(|S|)(s)
//      = e^(-2s) sum_{i <= j} binom(j, i) (-2)^(j-i) c^i T^(i)(c s),  j = |S|.
long double exponential_row_derivative(double c, double s, int max, int j) {
  long double sum = 0.0L, binom = 1.0L;
  for (int i = 0; i <= j; ++i) {
    sum += binom * std::pow(-2.0L, j - i) * std::pow(static_cast<long double>(c), i) *
           truncated_exponential_derivative(static_cast<long double>(c) * s, max, i);
    binom = binom * (j - i) / (i + 1);
  }
  return std::exp(-2.0L * s) * sum;
}

TEST(MixedDerivatives, ExponentialRowMatchesItsClosedForm) {
  struct Case {
    double alpha, c;
    int max;
    std::vector<double> x;
  };
  const std::vector<Case> cases = {
      {2.0, 1.0, 30, {0.5}},
      {2.0, 3.0, 25, {0.4, -0.1, 0.2}},
      {1.0, 0.5, 8, {1.5, 2.5}},          // truncated well before convergence
      {0.75, -2.0, 20, {0.3, 0.2, 0.1, 0.15, 0.05}},
      {2.0, 1.5, 12, {0.2, 0.1, 0.3, 0.05, 0.1, 0.15}},
  };
  for (const Case &k : cases) {
    const int n = static_cast<int>(k.x.size());
    SCOPED_TRACE(n);
    double s = 0.0;
    for (double v : k.x) s += v;
    const std::vector<double> row(k.x.size(), k.c);
    const double *y[1] = {row.data()};
    std::vector<double> d(1u << n), g(static_cast<std::size_t>(n) + 1);
    const detail::Request r = detail::make_request(k.max, k.alpha, {}, {}, k.x.data(), n, y, 1);
    ASSERT_EQ(mixed_derivatives(r, WithPrefactor::yes, d.data(), nullptr), Status::ok);
    ASSERT_EQ(value_and_gradient(r, WithPrefactor::yes, g.data()), Status::ok);
    for (unsigned set = 0; set < d.size(); ++set) {
      const int j = __builtin_popcount(set);
      const double ref = static_cast<double>(exponential_row_derivative(k.c, s, k.max, j));
      // The terms of g^(j) are of size e^(-2s) (2 + |c|)^j e^(|c| |s|): the sum cancels.
      const double size = std::exp(-2.0 * s + std::fabs(k.c * s)) * std::pow(2.0 + std::fabs(k.c), j);
      EXPECT_NEAR(d[set], ref, 1e-15 * size) << "S = " << set;
      if (j == 1) {
        EXPECT_NEAR(g[1 + __builtin_ctz(set)], ref, 1e-15 * size);
      }
    }
  }
}

TEST(Derivatives, RefuseWhatTheSeriesRefusesAndTooManyVariables) {
  const int too_many = detail::max_mixed_variables + 1;
  const std::vector<double> x(too_many, 0.1), y(17, 1.0);
  const double *rows[1] = {y.data()};
  std::vector<double> out(1u << too_many);
  EXPECT_EQ(mixed_derivatives(detail::make_request(5, 2.0, {}, {}, x.data(), too_many, rows, 1),
                              WithPrefactor::no, out.data(), nullptr),
            Status::bad_argument);
  EXPECT_EQ(mixed_derivatives(detail::make_request(-1, 2.0, {}, {}, x.data(), 2, rows, 1),
                              WithPrefactor::no, out.data(), nullptr),
            Status::bad_argument);
  const double nan = std::nan("");
  EXPECT_EQ(value_and_gradient(detail::make_request(5, nan, {}, {}, x.data(), 2, rows, 1),
                               WithPrefactor::no, out.data()),
            Status::bad_argument);
}

} // namespace
} // namespace srx::test

namespace srx::test {
namespace {

// The quotient inverts the product in the algebra: (a b) / b = a, for operands with general
// and with partly disjoint variables; the series itself divides only by constants.
TEST(SubsetJet, QuotientInvertsProduct) {
  using J = detail::SubsetJet<4>;
  auto jet = [](unsigned vars, double base) {
    J r(base);
    for (int k = 0; k < 4; ++k)
      if (vars >> k & 1u) r = r * (J(1.0 + 0.1 * k) + J::seed(0.0, k) * J(0.3 - 0.2 * k));
    return r;
  };
  const struct {
    unsigned a, b;
  } cases[] = {{0xF, 0xF}, {0x3, 0xC}, {0x5, 0x7}, {0x0, 0x9}, {0xA, 0x0}};
  for (const auto &c : cases) {
    const J a = jet(c.a, 1.7), b = jet(c.b, -0.6);
    const J q = (a * b) / b;
    for (unsigned s = 0; s < J::size; ++s) EXPECT_NEAR(q[s], a[s], 1e-15) << c.a << " " << c.b << " " << s;
    // d_{01} of x0 x1 is 1, of x0 alone 0: the product rule without squares.
    const J x0 = J::seed(2.0, 0), x1 = J::seed(3.0, 1);
    EXPECT_EQ((x0 * x1)[0x3], 1.0);
    EXPECT_EQ((x0 * x0)[0x1], 4.0);
    EXPECT_EQ((x0 * x0)[0x3], 0.0);
  }
}

} // namespace
} // namespace srx::test
