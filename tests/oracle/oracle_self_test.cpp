// The oracle checked against facts that do not depend on how it computes: Schur polynomials
// (alpha = 1) as bialternants, the monomial expansions of the Jack functions of degree <= 3,
// the sum of the C-normalised functions, the value at 1^n, symmetry, and the two forms of the
// strip coefficient and of the series term.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "series.h"

namespace srx::oracle {
namespace {

const std::vector<Real> alphas{0.5L, 1, 2, 3.7L, 10};

::testing::AssertionResult near_relative(Real got, Real want, Real tol) {
  const Real err = std::fabs(got - want);
  if (err <= tol * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << static_cast<double>(got) << ", want "
                                       << static_cast<double>(want) << ", relative error "
                                       << static_cast<double>(err / std::fabs(want));
}

// Distinct values, with one negative, so that alternants do not vanish and signs matter.
std::vector<Real> sample(int n) {
  const std::vector<Real> v{0.35L, 1.2L, -0.7L, 0.9L, 1.55L};
  return {v.begin(), v.begin() + n};
}

// det of a small matrix by elimination with partial pivoting, in long double.
Real determinant(std::vector<std::vector<Real>> a) {
  const std::size_t n = a.size();
  Real det = 1;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (pivot != c) {
      std::swap(a[pivot], a[c]);
      det = -det;
    }
    det *= a[c][c];
    for (std::size_t r = c + 1; r < n; ++r) {
      const Real f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
    }
  }
  return det;
}

// s_kappa(x) = det(x_i^(kappa_j + n - j)) / det(x_i^(n - j)).
Real schur_bialternant(const Partition &kappa, const std::vector<Real> &x) {
  const int n = static_cast<int>(x.size());
  std::vector<std::vector<Real>> num(x.size(), std::vector<Real>(x.size()));
  auto den = num;
  for (int i = 0; i < n; ++i)
    for (int j = 1; j <= n; ++j) {
      num[i][j - 1] = std::pow(x[i], part(kappa, j) + n - j);
      den[i][j - 1] = std::pow(x[i], n - j);
    }
  return determinant(num) / determinant(den);
}

TEST(OracleSelfCheck, AlphaOneGivesSchurPolynomials) {
  for (int n = 1; n <= 4; ++n) {
    const JackEvaluator jack(n, 8, 1);
    const auto q = jack.evaluate(sample(n));
    for (const Partition &kappa : jack.partitions())
      EXPECT_TRUE(near_relative(q.at(kappa), schur_bialternant(kappa, sample(n)), 1e-13L))
          << "n " << n << " kappa " << to_string(kappa);
  }
}

// m_lambda(x): the sum of x^e over the distinct rearrangements e of lambda padded with zeros.
Real monomial(Partition lambda, const std::vector<Real> &x) {
  lambda.resize(x.size(), 0);
  std::sort(lambda.begin(), lambda.end());
  Real sum = 0;
  do {
    Real term = 1;
    for (std::size_t i = 0; i < x.size(); ++i) term *= std::pow(x[i], lambda[i]);
    sum += term;
  } while (std::next_permutation(lambda.begin(), lambda.end()));
  return sum;
}

// The Jack J functions of degree <= 3 in monomials, for every alpha:
//   J_(1) = m_1, J_(2) = (1 + alpha) m_2 + 2 m_11, J_(1,1) = 2 m_11,
//   J_(3) = (1 + alpha)(1 + 2 alpha) m_3 + 3 (1 + alpha) m_21 + 6 m_111,
//   J_(2,1) = (2 + alpha) m_21 + 6 m_111, J_(1,1,1) = 6 m_111.
TEST(OracleSelfCheck, LowDegreesMatchTheMonomialExpansions) {
  const std::vector<Real> x = sample(4);
  const auto m = [&](const Partition &l) { return monomial(l, x); };
  for (Real a : alphas) {
    const JackEvaluator jack(4, 3, a);
    const auto q = jack.evaluate(x);
    const auto j = [&](const Partition &k) { return q.at(k) * upper_hook_product(k, a); };
    EXPECT_TRUE(near_relative(j({1}), m({1}), 1e-15L));
    EXPECT_TRUE(near_relative(j({2}), (1 + a) * m({2}) + 2 * m({1, 1}), 1e-15L)) << "alpha " << static_cast<double>(a);
    EXPECT_TRUE(near_relative(j({1, 1}), 2 * m({1, 1}), 1e-15L));
    EXPECT_TRUE(near_relative(j({3}), (1 + a) * (1 + 2 * a) * m({3}) + 3 * (1 + a) * m({2, 1}) + 6 * m({1, 1, 1}), 1e-15L));
    EXPECT_TRUE(near_relative(j({2, 1}), (2 + a) * m({2, 1}) + 6 * m({1, 1, 1}), 1e-15L));
    EXPECT_TRUE(near_relative(j({1, 1, 1}), 6 * m({1, 1, 1}), 1e-15L));
  }
}

// Zonal polynomials (alpha = 2) of degree 3 in power sums p_k = sum x^k.
TEST(OracleSelfCheck, AlphaTwoGivesZonalPolynomials) {
  const std::vector<Real> x = sample(3);
  Real p1 = 0, p2 = 0, p3 = 0;
  for (Real v : x) {
    p1 += v;
    p2 += v * v;
    p3 += v * v * v;
  }
  const SeriesOracle oracle(3, 3, 2, {}, {});
  const auto c = oracle.c_normalised(x);
  EXPECT_TRUE(near_relative(c.at({2}), (p1 * p1 + 2 * p2) / 3, 1e-15L));
  EXPECT_TRUE(near_relative(c.at({1, 1}), 2 * (p1 * p1 - p2) / 3, 1e-15L));
  EXPECT_TRUE(near_relative(c.at({3}), (p1 * p1 * p1 + 6 * p1 * p2 + 8 * p3) / 15, 1e-15L));
  EXPECT_TRUE(near_relative(c.at({2, 1}), 3 * (p1 * p1 * p1 + p1 * p2 - 2 * p3) / 5, 1e-15L));
  EXPECT_TRUE(near_relative(c.at({1, 1, 1}), (p1 * p1 * p1 - 3 * p1 * p2 + 2 * p3) / 3, 1e-15L));
}

// sum_{|kappa| = k} C_kappa(x) = (x_1 + ... + x_n)^k, for every alpha and every n.
TEST(OracleSelfCheck, CNormalisedFunctionsSumToPowersOfTheTrace) {
  for (Real a : alphas)
    for (int n = 1; n <= 5; ++n) {
      const std::vector<Real> x = sample(n);
      const SeriesOracle oracle(n, 10, a, {}, {});
      const auto c = oracle.c_normalised(x);
      std::vector<Real> sums(11, 0);
      for (const auto &[kappa, v] : c) sums[static_cast<std::size_t>(size_of(kappa))] += v;
      Real trace = 0;
      for (Real v : x) trace += v;
      for (int k = 0; k <= 10; ++k)
        EXPECT_TRUE(near_relative(sums[static_cast<std::size_t>(k)], std::pow(trace, k), 1e-14L))
            << "alpha " << static_cast<double>(a) << " n " << n << " k " << k;
    }
}

// Q_kappa(1^n) c'_kappa = J_kappa(1^n) = prod over boxes (n - i + 1 + alpha (j - 1)).
TEST(OracleSelfCheck, ValueAtOnesIsTheBoxProduct) {
  for (Real a : alphas)
    for (int n = 1; n <= 5; ++n) {
      const JackEvaluator jack(n, 9, a);
      const auto q = jack.evaluate(std::vector<Real>(static_cast<std::size_t>(n), 1));
      for (const Partition &kappa : jack.partitions())
        EXPECT_TRUE(near_relative(q.at(kappa) * upper_hook_product(kappa, a),
                                  jack_j_at_ones(kappa, n, a), 1e-15L))
            << "alpha " << static_cast<double>(a) << " kappa " << to_string(kappa);
    }
}

// The branching rule adds the variables in order; a wrong strip coefficient breaks symmetry.
TEST(OracleSelfCheck, ValuesAreSymmetricInTheVariables) {
  for (Real a : alphas) {
    std::vector<Real> x = sample(4);
    const JackEvaluator jack(4, 9, a);
    const auto base = jack.evaluate(x);
    std::reverse(x.begin(), x.end());
    std::swap(x[0], x[1]);
    const auto permuted = jack.evaluate(x);
    for (const Partition &kappa : jack.partitions())
      EXPECT_TRUE(near_relative(permuted.at(kappa), base.at(kappa), 1e-14L))
          << "alpha " << static_cast<double>(a) << " kappa " << to_string(kappa);
  }
}

TEST(OracleSelfCheck, StripCoefficientByRowsEqualsTheFormByColumns) {
  for (Real a : alphas)
    for (const Partition &kappa : partitions_up_to(9, 5))
      for (const Partition &mu : horizontal_strip_partitions(kappa))
        EXPECT_TRUE(near_relative(strip_coefficient(kappa, mu, a),
                                  strip_coefficient_by_columns(kappa, mu, a), 1e-16L))
            << "alpha " << static_cast<double>(a) << " " << to_string(kappa) << "/" << to_string(mu);
}

// The C-normalised term equals z_kappa Q(x) Q(y) with z_kappa from its closed form.
TEST(OracleSelfCheck, TermEqualsCoefficientTimesTheQValues) {
  const std::vector<Real> x = sample(4), y{0.8L, -0.25L, 1.4L, 0.6L};
  for (Real a : alphas) {
    const SeriesOracle oracle(4, 8, a, {1.5L, -0.65L}, {3.25L});
    const auto cx = oracle.c_normalised(x), cy = oracle.c_normalised(y);
    const auto ones = oracle.c_normalised(std::vector<Real>(4, 1));
    const auto qx = oracle.jack().evaluate(x), qy = oracle.jack().evaluate(y);
    for (const Partition &kappa : oracle.jack().partitions()) {
      const Real c_form = oracle.parameter_ratio(kappa) * cx.at(kappa) * cy.at(kappa) /
                          (factorial(size_of(kappa)) * ones.at(kappa));
      EXPECT_TRUE(near_relative(oracle.coefficient(kappa) * qx.at(kappa) * qy.at(kappa), c_form, 1e-15L))
          << "alpha " << static_cast<double>(a) << " kappa " << to_string(kappa);
    }
  }
}

// alpha = 1, two variables, no parameters: det[e^{x_i y_j}] / ((x_1 - x_2)(y_1 - y_2)), here
// with MAX large enough for the truncation to lie below long double rounding.
TEST(OracleSelfCheck, AlphaOneTwoVariablesMatchesTheDeterminant) {
  const std::vector<Real> x{0.6L, -0.3L}, y{1.1L, 0.4L};
  const SeriesOracle oracle(2, 30, 1, {}, {});
  const Real want = prefactor(x) *
                    (std::exp(x[0] * y[0] + x[1] * y[1]) - std::exp(x[0] * y[1] + x[1] * y[0])) /
                    ((x[0] - x[1]) * (y[0] - y[1]));
  EXPECT_TRUE(near_relative(oracle.degree_sums(x, y).total(), want, 1e-16L));
}

// One variable: the scalar series sum_k prod (p)_k / prod (q)_k (x y)^k / k!.
TEST(OracleSelfCheck, OneVariableGivesTheScalarSeries) {
  for (Real a : alphas) {
    const SeriesOracle oracle(1, 12, a, {1.5L, -0.65L}, {3.25L});
    const Real x = 0.7L, y = -1.3L;
    Real term = 1, sum = 1;
    for (int k = 1; k <= 12; ++k) {
      term *= (1.5L + k - 1) * (-0.65L + k - 1) / (3.25L + k - 1) * x * y / k;
      sum += term;
    }
    EXPECT_TRUE(near_relative(oracle.degree_sums({x}, {y}).total(), sum * std::exp(-2 * x), 1e-16L))
        << "alpha " << static_cast<double>(a);
  }
}

} // namespace
} // namespace srx::oracle
