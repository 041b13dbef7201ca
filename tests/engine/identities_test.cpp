// Closed forms and identities the truncated series must reproduce. Each is checked over a
// table of cases; together they involve every recurrence factor (coefficients, first-column
// factor, strip ratios, column stripping), so a single wrong factor breaks at least one.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>

#include "series_call.h"

namespace srx::test {
namespace {

constexpr double eps = 2.220446049250313e-16;

::testing::AssertionResult near_relative(double got, double want, double tol) {
  const double err = std::fabs(got - want);
  if (err <= tol * std::fabs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want << ", relative error "
                                       << err / std::fabs(want) << " > " << tol;
}

// Parameterised cases are named by their position in the table.
const auto by_index = [](const auto &info) { return "case" + std::to_string(info.index); };

double prefactor(const Row &x) { return std::exp(-2.0 * std::accumulate(x.begin(), x.end(), 0.0)); }

// sum_{k<=max} s^k / k!, in long double.
long double truncated_exp(long double s, int max) {
  long double term = 1, sum = 1;
  for (int k = 1; k <= max; ++k) {
    term *= s / k;
    sum += term;
  }
  return sum;
}

// ---- one variable: the scalar series sum_k prod (p)_k / prod (q)_k (x y)^k / k! -------------

struct ScalarCase {
  int max;
  double alpha;
  Row p, q;
  double x, y;
};

long double scalar_series(const ScalarCase &c) {
  long double term = 1, sum = 1;
  for (int k = 1; k <= c.max; ++k) {
    for (double a : c.p) term *= a + k - 1;
    for (double b : c.q) term /= b + k - 1;
    term *= static_cast<long double>(c.x) * c.y / k;
    sum += term;
  }
  return sum;
}

class OneVariable : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(OneVariable, ReproducesTheScalarSeries) {
  const ScalarCase &c = GetParam();
  const double got = evaluate1({double(c.max), c.alpha, c.p, c.q, {c.x}}, {c.y});
  const double want = static_cast<double>(scalar_series(c)) * std::exp(-2.0 * c.x);
  EXPECT_TRUE(near_relative(got, want, 64 * c.max * eps));
}

INSTANTIATE_TEST_SUITE_P(
    Table, OneVariable,
    ::testing::Values(ScalarCase{1, 1.0, {}, {}, 0.5, 2.0}, ScalarCase{12, 2.0, {1.5}, {3.0}, 0.7, 1.3},
                      ScalarCase{20, 0.5, {1.5, -0.25}, {3.0}, 1.1, 0.9},
                      ScalarCase{25, 3.7, {}, {2.5, 0.75}, 2.0, 3.0},
                      ScalarCase{30, 1e3, {0.2}, {}, 0.3, 0.4},
                      ScalarCase{15, 2.0, {-3.0}, {4.0}, 1.5, 2.5}),
                         by_index);

// ---- second argument of ones: 0F0(X, I) = etr(X), 1F0(a; X, I) = det(I - X)^(-a) -------------

struct OnesCase {
  int max;
  double alpha;
  Row x;
};

class OnesRow : public ::testing::TestWithParam<OnesCase> {};

// Without parameters, sum_{|kappa|=k} C_kappa(X) = (tr X)^k, so the truncated series is the
// truncated exponential series of tr X for every alpha and n: no truncation error to allow for.
TEST_P(OnesRow, NoParametersGiveTheTruncatedExponentialOfTheTrace) {
  const OnesCase &c = GetParam();
  const double trace = std::accumulate(c.x.begin(), c.x.end(), 0.0);
  const Row ones(c.x.size(), 1.0);
  const double got = evaluate1({double(c.max), c.alpha, {}, {}, c.x}, ones);
  const double want = static_cast<double>(truncated_exp(trace, c.max)) * prefactor(c.x);
  EXPECT_TRUE(near_relative(got, want, 256 * eps));
}

// A row c*(1 ... 1) scales every term of degree k by c^k: the exponential series of c tr X.
TEST_P(OnesRow, ScaledOnesScaleEachDegree) {
  const OnesCase &c = GetParam();
  const double trace = std::accumulate(c.x.begin(), c.x.end(), 0.0);
  const Row scaled(c.x.size(), 0.625);
  const double got = evaluate1({double(c.max), c.alpha, {}, {}, c.x}, scaled);
  const double want = static_cast<double>(truncated_exp(0.625L * trace, c.max)) * prefactor(c.x);
  EXPECT_TRUE(near_relative(got, want, 256 * eps));
}

// p = -2 terminates: 1F0(-2; X, I) = det(I - X)^2, reached exactly once MAX >= 2n.
TEST_P(OnesRow, NumeratorMinusTwoGivesTheSquaredDeterminant) {
  const OnesCase &c = GetParam();
  const int n = static_cast<int>(c.x.size());
  const Row ones(c.x.size(), 1.0);
  // The determinant can be far smaller than its terms, so the error is bounded by the sum of
  // the terms' magnitudes, prod (1 + |x_k|)^2, not by the value.
  double det = 1.0, magnitude = 1.0;
  for (double v : c.x) {
    det *= (1.0 - v) * (1.0 - v);
    magnitude *= (1.0 + std::fabs(v)) * (1.0 + std::fabs(v));
  }
  for (int max : {2 * n, 2 * n + 3}) {
    const double got = evaluate1({double(max), c.alpha, {-2.0}, {}, c.x}, ones);
    EXPECT_NEAR(got, det * prefactor(c.x), 512 * eps * magnitude * prefactor(c.x)) << "MAX " << max;
  }
}

// 1F0(a; X, I) = det(I - X)^(-a) for |x| < 1; the tail after degree MAX is below
// binomial growth times max|x|^MAX, far under the tolerance for the x below.
TEST_P(OnesRow, OneNumeratorGivesAPowerOfTheDeterminant) {
  const OnesCase &c = GetParam();
  const Row ones(c.x.size(), 1.0);
  for (double a : {0.5, 1.75, -0.3}) {
    Row small = c.x;
    for (double &v : small) v *= 0.1;
    double det = 1.0;
    for (double v : small) det *= 1.0 - v;
    const double got = evaluate1({40.0, c.alpha, {a}, {}, small}, ones);
    EXPECT_TRUE(near_relative(got, std::pow(det, -a) * prefactor(small), 2048 * eps)) << "a " << a;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnesRow,
    ::testing::Values(OnesCase{6, 1.0, {0.3, 0.7}}, OnesCase{10, 2.0, {0.5, 0.3, 0.1}},
                      OnesCase{9, 0.5, {0.9, 0.2, 0.4, 0.6}}, OnesCase{12, 3.25, {1.3, 0.8, 0.25}},
                      OnesCase{8, 2.0, {0.2, 0.4, 0.6, 0.8, 1.0}}, OnesCase{7, 1.5, {2.0}},
                      OnesCase{11, 1.0, {0.45, 0.45, 0.45}}),
                         by_index);

// ---- alpha = 1, two variables: the determinantal closed form --------------------------------

struct PairCase {
  double x1, x2, y1, y2;
};

class ComplexCasePair : public ::testing::TestWithParam<PairCase> {};

// For alpha = 1, 0F0(X, Y) = det[e^{x_i y_j}] / ((x_1 - x_2)(y_1 - y_2)) when n = 2.
TEST_P(ComplexCasePair, MatchesTheDeterminantFormula) {
  const PairCase &c = GetParam();
  const double got = evaluate1({60.0, 1.0, {}, {}, {c.x1, c.x2}}, {c.y1, c.y2});
  const double want = std::exp(-2.0 * (c.x1 + c.x2)) *
                      (std::exp(c.x1 * c.y1 + c.x2 * c.y2) - std::exp(c.x1 * c.y2 + c.x2 * c.y1)) /
                      ((c.x1 - c.x2) * (c.y1 - c.y2));
  EXPECT_TRUE(near_relative(got, want, 1e-12));
}

INSTANTIATE_TEST_SUITE_P(Table, ComplexCasePair,
                         ::testing::Values(PairCase{0.5, 0.2, 1.5, 0.3}, PairCase{1.0, -0.4, 2.0, 0.7},
                                           PairCase{2.0, 1.0, 3.0, 0.5},
                                           PairCase{0.05, 0.01, 4.0, 1.0}),
                         by_index);

// ---- symmetry: the series is symmetric in the values of x and in the values of a row -------

struct SymmetryCase {
  int max;
  double alpha;
  Row p, q, x, y;
};

class Symmetry : public ::testing::TestWithParam<SymmetryCase> {};

TEST_P(Symmetry, OrderOfValuesDoesNotMatter) {
  const SymmetryCase &c = GetParam();
  const Series s{double(c.max), c.alpha, c.p, c.q, c.x};
  const double base = evaluate1(s, c.y);
  Row x = c.x, y = c.y;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  int checked = 0;
  do {
    Series sx = s;
    sx.x = x;
    EXPECT_TRUE(near_relative(evaluate1(sx, c.y), base, 1e-13));
    EXPECT_TRUE(near_relative(evaluate1(s, y), base, 1e-13));
    ++checked;
  } while (std::next_permutation(x.begin(), x.end()) && std::next_permutation(y.begin(), y.end()));
  EXPECT_GT(checked, 1);
}

// Exchanging X and Y leaves the series unchanged; only the prefactor follows x.
TEST_P(Symmetry, ExchangingTheArgumentsOnlyMovesThePrefactor) {
  const SymmetryCase &c = GetParam();
  const double xy = evaluate1({double(c.max), c.alpha, c.p, c.q, c.x}, c.y) / prefactor(c.x);
  const double yx = evaluate1({double(c.max), c.alpha, c.p, c.q, c.y}, c.x) / prefactor(c.y);
  EXPECT_TRUE(near_relative(xy, yx, 1e-13));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Symmetry,
    ::testing::Values(SymmetryCase{10, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}, {1.2, 0.4, 2.2}},
                      SymmetryCase{9, 0.7, {}, {}, {0.9, 0.2, 0.4, 0.6}, {0.3, 1.0, 0.5, 1.5}},
                      SymmetryCase{12, 4.0, {0.5, 2.5}, {1.25}, {1.1, 0.1}, {0.6, 2.0}},
                      SymmetryCase{7, 1.0, {2.0}, {0.5, 1.5}, {0.2, 0.4, 0.6, 0.8, 1.0},
                                   {1.0, 0.9, 0.8, 0.7, 0.05}}),
                         by_index);

// p = q cancels in every coefficient: the same series as no parameters at all, to rounding.
TEST(Parameters, EqualNumeratorAndDenominatorCancel) {
  const Row x{0.5, 0.3, 0.1}, y{1.2, 0.4, 2.2};
  for (double alpha : {0.5, 2.0, 5.0}) {
    const double plain = evaluate1({12.0, alpha, {}, {}, x}, y);
    const double paired = evaluate1({12.0, alpha, {1.7, -0.4}, {-0.4, 1.7}, x}, y);
    EXPECT_TRUE(near_relative(paired, plain, 1e-13)) << "alpha " << alpha;
  }
}

} // namespace
} // namespace srx::test
