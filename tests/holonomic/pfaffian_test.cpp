// The Pfaffian systems of 0F1, 1F1 and 2F1 against the series: d_i G[S] from the system, with
// G = (d_S F)_S taken from the series with its mixed derivatives, against difference quotients
// of the same series at 1024 bits (a first difference in every variable of S - i and a second
// in y_i, steps 2^-80: exact to far more digits than a double holds). The points are near 0
// where the truncated series is the function to well below double rounding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "detail/holonomic/derivatives.h"
#include "detail/holonomic/pfaffian.h"
#include "detail/holonomic/system.h"
#include "wide_series.h"

namespace srx::test {
namespace {

using detail::Equations;

struct SystemCase {
  Row series; // y is the row of ones: the series of one argument
  Equations equations;
};

// 1F1, 0F1 and 2F1 at two and three distinct eigenvalues, for alpha = 2 and alpha = 1; 2F1
// also with eigenvalues of both signs.
const std::vector<SystemCase> &cases() {
  static const std::vector<SystemCase> c = {
      {{"1f1_two", 26, 2.0, {1.3}, {3.1}, {0.55, 0.3}, {1.0, 1.0}}, Equations::f11},
      {{"1f1_three_alpha1", 22, 1.0, {0.7}, {3.6}, {0.4, 0.25, 0.1}, {1.0, 1.0, 1.0}}, Equations::f11},
      {{"0f1_two", 22, 2.0, {}, {2.5}, {0.6, 0.35}, {1.0, 1.0}}, Equations::f01},
      {{"0f1_three", 22, 2.0, {}, {3.25}, {0.5, 0.3, 0.15}, {1.0, 1.0, 1.0}}, Equations::f01},
      {{"0f1_three_alpha1", 22, 1.0, {}, {2.75}, {0.45, 0.3, 0.1}, {1.0, 1.0, 1.0}}, Equations::f01},
      {{"2f1_two", 26, 2.0, {1.5, 0.75}, {2.5}, {0.15, 0.08}, {1.0, 1.0}}, Equations::f21},
      {{"2f1_three", 22, 2.0, {0.5, 2.25}, {4.5}, {0.12, 0.07, 0.03}, {1.0, 1.0, 1.0}}, Equations::f21},
      {{"2f1_three_signs", 22, 2.0, {1.25, -0.4}, {3.0}, {0.12, -0.09, 0.05}, {1.0, 1.0, 1.0}},
       Equations::f21},
      {{"2f1_three_alpha1", 26, 1.0, {0.8, 1.7}, {3.3}, {0.12, 0.07, -0.05}, {1.0, 1.0, 1.0}},
       Equations::f21},
  };
  return c;
}

detail::HolonomicFunction function_of(const SystemCase &k) {
  const Row &r = k.series;
  detail::HolonomicFunction f;
  f.equations = k.equations;
  f.alpha = r.alpha;
  f.c = r.q[0];
  if (!r.p.empty()) f.a = r.p[0];
  if (r.p.size() > 1) f.b = r.p[1];
  return f;
}

// d_i d_S F for i in S at 1024 bits: with T = S - i, the central first differences in T and
// the second difference (F(+h) - 2 F + F(-h)) / h^2 in y_i.
double wide_derivative_in(const Row &c, unsigned S, int i) {
  constexpr int h_log2 = -80;
  const unsigned T = S & ~(1u << i);
  const W h = W(1.0).scaled_by_power_of_two(h_log2);
  W sum(0.0);
  for (unsigned signs = T;; signs = (signs - 1) & T) {
    for (int w = -1; w <= 1; ++w) {
      std::vector<W> x(c.x.size());
      for (std::size_t k = 0; k < x.size(); ++k) {
        x[k] = W(c.x[k]);
        if (T >> k & 1u) x[k] = (signs >> k & 1u) ? x[k] - h : x[k] + h;
      }
      if (w != 0) x[static_cast<std::size_t>(i)] = w > 0 ? x[static_cast<std::size_t>(i)] + h
                                                           : x[static_cast<std::size_t>(i)] - h;
      W v = wide_series_at(c, x);
      if (w == 0) v = v + v;
      const bool minus = (__builtin_popcount(signs) % 2 == 1) != (w == 0);
      sum = minus ? sum - v : sum + v;
    }
    if (signs == 0) break;
  }
  const int t = __builtin_popcount(T);
  return sum.scaled_by_power_of_two(-static_cast<std::int64_t>(t) * (h_log2 + 1) - 2 * h_log2)
      .to_double();
}

TEST(PfaffianSystems, EveryDerivativeMatchesWideDifferencesOfTheSeries) {
  for (const SystemCase &k : cases()) {
    const Row &c = k.series;
    SCOPED_TRACE(c.label);
    const int m = static_cast<int>(c.x.size());
    const unsigned subsets = 1u << m;
    const double *rows[1] = {c.y.data()};
    std::vector<double> G(subsets);
    detail::DerivativeBounds bounds;
    ASSERT_EQ(detail::mixed_derivatives(detail::make_request(c.max, c.alpha, c.p, c.q, c.x.data(), m,
                                                             rows, 1),
                                        detail::WithPrefactor::no, G.data(), &bounds),
              Status::ok);
    double scale = 0.0;
    for (double v : G) scale = std::fmax(scale, std::fabs(v));
    ASSERT_LT(bounds.tail, 1e-17 * scale) << "the truncated series is the function here";
    detail::PfaffianSystem system;
    ASSERT_TRUE(system.prepare(m, function_of(k)));
    for (int i = 0; i < m; ++i) {
      std::vector<double> direction(static_cast<std::size_t>(m), 0.0), dG(subsets);
      direction[static_cast<std::size_t>(i)] = 1.0;
      system.directional(c.x.data(), direction.data(), G.data(), dG.data());
      for (unsigned S = 0; S < subsets; ++S) {
        if (!(S >> i & 1u)) {
          EXPECT_EQ(dG[S], G[S | 1u << i]) << "a new variable is a shift in the basis";
          continue;
        }
        // Eigenvalues 0.05 apart make terms of w_ij ~ 400 times G that cancel: a few units of
        // rounding of those, against 1e-3 and more for any wrong term.
        EXPECT_NEAR(dG[S], wide_derivative_in(c, S, i), 4e-12 * scale) << "i = " << i << " S = " << S;
      }
    }
  }
}

} // namespace
} // namespace srx::test
