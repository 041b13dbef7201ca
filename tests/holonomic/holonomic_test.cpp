// The holonomic method for 1F1(a; c; X): one variable against the confluent function at 40
// digits along whole curves, two and three variables against the series, coinciding
// eigenvalues against the series at a multiple of the identity, the largest root of a
// Wishart matrix against its chi-square bounds, and what cannot be integrated.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <serix/serix_extended.hpp>
#include <serix/serix_holonomic.hpp>
#include <serix/serix_plan.hpp>

namespace srx::test {
namespace {

// Each integrator in turn, for the tests that run with both.
HolonomicIntegrator integrator_under_test = HolonomicIntegrator::extrapolation;

std::vector<HolonomicValue> curve(double a, double c, const std::vector<double> &x,
                                  const std::vector<double> &t, double tol = 1e-10,
                                  double alpha = 2.0) {
  std::vector<HolonomicValue> v(t.size());
  HolonomicOptions o;
  o.tol = tol;
  o.integrator = integrator_under_test;
  EXPECT_EQ(hypergeometric_1f1_holonomic(a, c, x.data(), static_cast<int>(x.size()), alpha,
                                         t.data(), static_cast<int>(t.size()), o, v.data()),
            Status::ok);
  return v;
}

struct ConfluentCase {
  const char *label;
  double a, c, x;
  std::vector<double> t, log_value;
};

// The Runge-Kutta pair takes about twenty times the steps, and its rounding over them makes
// its estimate (honestly) miss 1e-11 where the extrapolation meets it.
class BothIntegrators : public ::testing::TestWithParam<HolonomicIntegrator> {
protected:
  void SetUp() override { integrator_under_test = GetParam(); }
  void TearDown() override { integrator_under_test = HolonomicIntegrator::extrapolation; }
  double tight() const { return GetParam() == HolonomicIntegrator::extrapolation ? 1e-11 : 1e-10; }
};

TEST_P(BothIntegrators, OneVariableMatchesTheConfluentFunctionAlongWholeCurves) {
  const std::vector<ConfluentCase> cases = {
#include "confluent_cases.inc"
  };
  for (const ConfluentCase &k : cases) {
    SCOPED_TRACE(k.label);
    const std::vector<HolonomicValue> v = curve(k.a, k.c, {k.x}, k.t, tight());
    for (std::size_t j = 0; j < k.t.size(); ++j) {
      SCOPED_TRACE(k.t[j]);
      const double actual = std::fabs(v[j].log_abs - k.log_value[j]);
      EXPECT_EQ(v[j].outcome, HolonomicOutcome::ok);
      EXPECT_LE(actual, 1e-12 * std::fmax(1.0, std::fabs(k.log_value[j])) + 1e-13);
      EXPECT_LE(actual, v[j].relative_error) << "the estimate covers the error";
      EXPECT_TRUE(v[j].converged);
      EXPECT_EQ(v[j].sign, 1.0);
      if (std::fabs(k.log_value[j]) < 700.0) {
        EXPECT_NEAR(v[j].value, std::exp(k.log_value[j]), 1e-11 * std::exp(k.log_value[j]));
      }
    }
  }
}

// log 1F1(a; c; X) by the series: the extended evaluation of the row (1, .., 1) against x,
// whose prefactor e^(-2 tr X) is taken off again.
double series_log(double a, double c, const std::vector<double> &x, int degree, double alpha,
                  double *relative_error) {
  SeriesPlan plan;
  const int n = static_cast<int>(x.size());
  EXPECT_EQ(plan.build(degree, alpha, &a, 1, &c, 1, n), Status::ok);
  const std::vector<double> ones(x.size(), 1.0);
  const double *rows[1] = {ones.data()};
  ExtendedValue e{};
  ExtendedOptions o;
  o.digits = 13;
  EXPECT_EQ(plan.evaluate_extended(x.data(), rows, 1, &e, o), Status::ok);
  EXPECT_TRUE(e.converged) << e.error / e.value << " degree " << e.degree;
  double trace = 0.0;
  for (double v : x) trace += v;
  *relative_error = e.error / std::fabs(e.value);
  return e.log_abs + 2.0 * trace;
}

TEST_P(BothIntegrators, SeveralVariablesMatchTheSeries) {
  struct Case {
    const char *label;
    double a, c, alpha;
    std::vector<double> s;
    double trace;
    int degree;
  };
  const std::vector<Case> cases = {
      {"m2_trace300", 1.5, 6.5, 2.0, {1.0, 0.55}, 300.0, 440},
      {"m2_alpha1", 1.5, 4.0, 1.0, {1.0, 0.55}, 80.0, 150},
      {"m3_trace60", 2.0, 7.0, 2.0, {1.0, 0.7, 0.4}, 60.0, 125},
      {"m4_alpha_half", 0.5, 7.5, 0.5, {0.9, 0.6, 0.45, 0.2}, 12.0, 50},
      // Negative X by Kummer's relation; the series alternates there, its digits recovered
      // by the extended evaluation's precision steps.
      {"m2_negative", 1.5, 6.5, 2.0, {-1.0, -0.55}, -30.0, 110},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.label);
    double sum = 0.0;
    for (double v : k.s) sum += v;
    std::vector<double> x;
    for (double v : k.s) x.push_back(v * k.trace / sum);
    double series_error = 0.0;
    const double reference = series_log(k.a, k.c, x, k.degree, k.alpha, &series_error);
    ASSERT_LT(series_error, 1e-12);
    const std::vector<HolonomicValue> v = curve(k.a, k.c, x, {1.0}, 1e-11, k.alpha);
    EXPECT_EQ(v[0].outcome, HolonomicOutcome::ok);
    EXPECT_NEAR(v[0].log_abs, reference, 1e-11 * std::fabs(reference));
    EXPECT_LE(std::fabs(v[0].log_abs - reference), v[0].relative_error + series_error);
  }
}

// At X = x I every eigenvalue coincides: the series of the scalar argument is the reference,
// and the extrapolation over spreads has to reach it.
TEST(HolonomicCoinciding, MultipleOfTheIdentityMatchesTheSeries) {
  struct Case {
    double a, c;
    int m;
    double x;
    int degree;
  };
  for (const Case &k : {Case{2.0, 6.5, 3, 10.0, 110}, Case{1.0, 4.0, 2, 40.0, 200},
                        Case{3.0, 8.0, 5, 4.0, 70}}) {
    SCOPED_TRACE(k.m);
    const std::vector<double> x(static_cast<std::size_t>(k.m), k.x);
    double series_error = 0.0;
    const double reference = series_log(k.a, k.c, x, k.degree, 2.0, &series_error);
    const std::vector<HolonomicValue> v = curve(k.a, k.c, x, {1.0}, 1e-8);
    EXPECT_EQ(v[0].outcome, HolonomicOutcome::ok);
    EXPECT_NEAR(v[0].log_abs, reference, 1e-8 * std::fabs(reference));
    EXPECT_LE(std::fabs(v[0].log_abs - reference), v[0].relative_error + series_error);
  }
}

// The white Wishart case, X = 20 I with five eigenvalues (tr X = 100): the series of the
// scalar argument (C_k(x I) = x^|k| C_k(I), no Jack tables) reaches it at degree ~160, and the
// method through four spreads and their extrapolation has to agree within 1e-8 of F.
TEST(HolonomicCoinciding, WhiteFiveByFiveAtTraceHundredMatchesTheScalarSeries) {
  const double a = 3.0, c = 8.0;
  const std::vector<double> x(5, 20.0);
  const double *xs[1] = {x.data()};
  ExtendedOptions o;
  o.tol = 1e-11;
  ExtendedValue e{};
  ASSERT_EQ(pfq(SeriesDefinition{unbounded_degree, 2.0, &a, 1, &c, 1, 5}, xs, 1, &e, o),
            Status::ok);
  ASSERT_TRUE(e.converged) << e.error / e.value;
  const std::vector<HolonomicValue> v = curve(a, c, x, {1.0}, 1e-8);
  ASSERT_EQ(v[0].outcome, HolonomicOutcome::ok);
  EXPECT_LE(std::fabs(std::expm1(v[0].log_abs - e.log_abs)), 1e-8);
  EXPECT_LE(std::fabs(v[0].log_abs - e.log_abs), v[0].relative_error + e.error / e.value);
}

// Q(k, z) = e^(-z) sum_{j < k} z^j / j!: the chi-square survival function with 2k degrees
// of freedom at 2z.
double chi_square_survival(int dof, double t) {
  const double z = 0.5 * t;
  double term = 1.0, sum = 1.0;
  for (int j = 1; j < dof / 2; ++j) {
    term *= z / j;
    sum += term;
  }
  return std::exp(-z) * sum;
}

// log Gamma_m(a) = m (m - 1)/4 log pi + sum_i log Gamma(a - (i - 1)/2).
double log_multivariate_gamma(double a, int m) {
  double r = m * (m - 1) / 4.0 * std::log(std::numbers::pi);
  for (int i = 0; i < m; ++i) r += std::lgamma(a - 0.5 * i);
  return r;
}

// The largest eigenvalue of a Wishart matrix W_5(10, Sigma), Sigma^-1 = diag(1, .8, .6, .5,
// .4): P(l_max < t) = Gamma_5(3)/Gamma_5(8) det(X)^(nu/2) etr(-X) 1F1(3; 8; X), X = t Sigma^-1/2.
// 1 - P lies between the survival functions of mu chi2_nu and mu chi2_(m nu), mu = 2.5 the
// largest eigenvalue of Sigma; two tolerances agree to 1e-4 of 1 - P.
TEST_P(BothIntegrators, WishartUpperTailWithinChiSquareBounds) {
  const std::vector<double> inverse = {1.0, 0.8, 0.6, 0.5, 0.4};
  std::vector<double> x;
  for (double v : inverse) x.push_back(0.5 * v);
  const std::vector<double> t = {100.0, 120.0, 130.0, 600.0};
  const std::vector<HolonomicValue> tight = curve(3.0, 8.0, x, t, this->tight()),
                                    loose = curve(3.0, 8.0, x, t, 1e-9);
  auto upper_tail = [&](const HolonomicValue &v, double at) {
    double log_det = 0.0, trace = 0.0;
    for (double s : x) {
      log_det += std::log(at * s);
      trace += at * s;
    }
    return -std::expm1(log_multivariate_gamma(3.0, 5) - log_multivariate_gamma(8.0, 5) +
                       5.0 * log_det - trace + v.log_abs);
  };
  const double expected[] = {1.0525e-4, 3.9126e-6, 7.2358e-7};
  for (std::size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(t[j]);
    const double q = upper_tail(tight[j], t[j]);
    EXPECT_GE(q, chi_square_survival(10, t[j] / 2.5));
    EXPECT_LE(q, chi_square_survival(50, t[j] / 2.5));
    EXPECT_NEAR(upper_tail(loose[j], t[j]), q, 1e-4 * q);
    EXPECT_NEAR(q, expected[j], 1e-4 * expected[j]);
    EXPECT_TRUE(tight[j].converged);
  }
  EXPECT_NEAR(upper_tail(tight[3], t[3]), 0.0, 1e-11) << "P reaches 1 at t = 600";
}

INSTANTIATE_TEST_SUITE_P(Holonomic, BothIntegrators,
                         ::testing::Values(HolonomicIntegrator::extrapolation,
                                           HolonomicIntegrator::runge_kutta),
                         [](const auto &info) {
                           return info.param == HolonomicIntegrator::extrapolation ? "extrapolation"
                                                                                   : "runge_kutta";
                         });

TEST(HolonomicArguments, BadInputIsRefusedAndSingularRaysSaySo) {
  HolonomicValue v[2];
  const HolonomicOptions o;
  const double x[3] = {1.0, 0.5, 0.25}, nan = std::nan("");
  const double good[2] = {1.0, 2.0}, zero_scale[2] = {1.0, 0.0};
  EXPECT_EQ(hypergeometric_1f1_holonomic(nan, 3.0, x, 3, 2.0, good, 2, o, v), Status::bad_argument);
  EXPECT_EQ(hypergeometric_1f1_holonomic(1.0, 3.0, x, 3, 0.0, good, 2, o, v), Status::bad_argument);
  EXPECT_EQ(hypergeometric_1f1_holonomic(1.0, 0.75, x, 3, 2.0, good, 2, o, v), Status::bad_argument)
      << "c below (m - 1)/alpha meets a pole of the series";
  EXPECT_EQ(hypergeometric_1f1_holonomic(1.0, 3.0, x, 3, 2.0, zero_scale, 2, o, v),
            Status::bad_argument);
  EXPECT_EQ(hypergeometric_1f1_holonomic(1.0, 3.0, nullptr, 3, 2.0, good, 2, o, v),
            Status::bad_argument);
  const std::vector<double> eleven(11, 0.5);
  EXPECT_EQ(hypergeometric_1f1_holonomic(1.0, 9.0, eleven.data(), 11, 2.0, good, 2, o, v),
            Status::bad_argument);

  const double mixed[2] = {1.0, -0.5};
  ASSERT_EQ(hypergeometric_1f1_holonomic(1.0, 3.0, mixed, 2, 2.0, good, 2, o, v), Status::ok);
  for (const HolonomicValue &r : v) {
    EXPECT_EQ(r.outcome, HolonomicOutcome::mixed_signs);
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_FALSE(r.converged);
  }
  HolonomicOptions few = o;
  few.max_steps = 5;
  ASSERT_EQ(hypergeometric_1f1_holonomic(1.0, 3.0, x, 3, 2.0, good, 2, few, v), Status::ok);
  EXPECT_EQ(v[1].outcome, HolonomicOutcome::step_limit);
  EXPECT_TRUE(std::isnan(v[1].value));
}

// A zero eigenvalue drops out of the series (C_kappa(x, 0) = C_kappa(x)); the scales may come
// in any order and each value is that of its own scale.
TEST(HolonomicArguments, ZeroEigenvaluesDropAndScalesKeepTheirOrder) {
  const std::vector<HolonomicValue> with_zero = curve(1.5, 4.0, {2.0, 0.0, 0.8}, {3.0, 0.5, 1.0});
  const std::vector<HolonomicValue> without = curve(1.5, 4.0, {2.0, 0.8}, {0.5, 1.0, 3.0});
  EXPECT_DOUBLE_EQ(with_zero[0].log_abs, without[2].log_abs);
  EXPECT_DOUBLE_EQ(with_zero[1].log_abs, without[0].log_abs);
  EXPECT_DOUBLE_EQ(with_zero[2].log_abs, without[1].log_abs);
  const std::vector<HolonomicValue> zero = curve(1.5, 4.0, {0.0, 0.0}, {2.0});
  EXPECT_EQ(zero[0].value, 1.0);
  EXPECT_TRUE(zero[0].converged);
}

} // namespace
} // namespace srx::test
