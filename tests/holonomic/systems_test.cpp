// 0F1 and 2F1 by their own holonomic systems: one variable against mpmath at 40 digits along
// whole curves, two and three variables against the series where it reaches, coinciding
// eigenvalues against the series at a multiple of the identity, the domains (2F1 stops short
// of its singular point, 0F1 takes positive arguments), and pfq's choice of the method.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <serix/serix_extended.hpp>
#include <serix/serix_holonomic.hpp>

namespace srx::test {
namespace {

// The values of 0F1 (p empty) or 2F1 (p = {a, b}) at t_k x by the method.
std::vector<HolonomicValue> system_curve(const std::vector<double> &p, double c,
                                         const std::vector<double> &x,
                                         const std::vector<double> &t, double tol,
                                         double alpha = 2.0) {
  std::vector<HolonomicValue> v(t.size());
  HolonomicOptions o;
  o.tol = tol;
  const int m = static_cast<int>(x.size()), count = static_cast<int>(t.size());
  const Status s =
      p.empty() ? hypergeometric_0f1_holonomic(c, x.data(), m, alpha, t.data(), count, o, v.data())
                : hypergeometric_2f1_holonomic(p[0], p[1], c, x.data(), m, alpha, t.data(), count,
                                               o, v.data());
  EXPECT_EQ(s, Status::ok);
  return v;
}

struct OneVariableCase {
  const char *label;
  std::vector<double> p;
  double c, x;
  std::vector<double> t, log_value;
};

TEST(HolonomicSystems, OneVariableMatchesMpmathAlongWholeCurves) {
  const std::vector<OneVariableCase> cases = {
#include "system_cases.inc"
  };
  for (const OneVariableCase &k : cases) {
    SCOPED_TRACE(k.label);
    const std::vector<HolonomicValue> v = system_curve(k.p, k.c, {k.x}, k.t, 1e-11);
    for (std::size_t j = 0; j < k.t.size(); ++j) {
      SCOPED_TRACE(k.t[j]);
      ASSERT_EQ(v[j].outcome, HolonomicOutcome::ok);
      const double actual = std::fabs(v[j].log_abs - k.log_value[j]);
      EXPECT_LE(actual, 1e-12) << "relative error of the value";
      EXPECT_LE(actual, v[j].relative_error) << "the estimate covers the error";
      EXPECT_TRUE(v[j].converged);
      EXPECT_EQ(v[j].sign, 1.0);
      EXPECT_NEAR(v[j].value, std::exp(k.log_value[j]), 1e-12 * std::exp(k.log_value[j]));
    }
  }
}

// log |pFq(X)| by the series of one argument, summed until its tail is below 1e-15.
double series_log(const std::vector<double> &p, double c, const std::vector<double> &x,
                  double alpha, double *relative_error) {
  const double *xs[1] = {x.data()};
  ExtendedOptions o;
  o.tol = 1e-15;
  ExtendedValue e{};
  EXPECT_EQ(pfq(SeriesDefinition{unbounded_degree, alpha, p.data(), static_cast<int>(p.size()), &c,
                                 1, static_cast<int>(x.size())},
                xs, 1, &e, o),
            Status::ok);
  *relative_error = e.error / std::fabs(e.value);
  return e.log_abs;
}

struct SeveralCase {
  const char *label;
  std::vector<double> p;
  double c, alpha;
  std::vector<double> x;
  double tol; // asked of the method; coinciding eigenvalues go through the extrapolation
};

// Distinct eigenvalues to 1e-11 of the value; coinciding ones (X = x I, a pair of equal ones)
// to the tolerance the extrapolation over spreads is asked for.
TEST(HolonomicSystems, SeveralVariablesMatchTheSeries) {
  const std::vector<SeveralCase> cases = {
      {"0f1_m2", {}, 3.5, 2.0, {600.0, 400.0}, 1e-11},
      {"0f1_m3", {}, 4.0, 2.0, {150.0, 90.0, 60.0}, 1e-11},
      {"0f1_m3_alpha1", {}, 3.0, 1.0, {40.0, 25.0, 10.0}, 1e-11},
      {"0f1_m4", {}, 5.0, 2.0, {30.0, 20.0, 12.0, 5.0}, 1e-11},
      {"2f1_m2_near_one", {1.5, 2.25}, 4.5, 2.0, {0.95, 0.475}, 1e-11},
      {"2f1_m3", {1.5, 2.25}, 4.5, 2.0, {0.7, 0.42, 0.21}, 1e-11},
      {"2f1_m3_signs", {1.25, -0.4}, 3.0, 2.0, {0.6, -0.3, 0.45}, 1e-11},
      {"2f1_m3_alpha1", {0.8, 1.7}, 3.3, 1.0, {0.6, 0.35, -0.2}, 1e-11},
      {"0f1_identity_m3", {}, 4.0, 2.0, {40.0, 40.0, 40.0}, 1e-8},
      {"0f1_pair_m3", {}, 3.5, 2.0, {30.0, 30.0, 12.0}, 1e-8},
      {"2f1_identity_m3", {1.5, 2.25}, 4.5, 2.0, {0.6, 0.6, 0.6}, 1e-8},
      // Near the singular point the spreads must stay short of it, and so are small.
      {"2f1_identity_near_one", {1.5, 2.25}, 4.5, 2.0, {0.9, 0.9}, 1e-6},
  };
  for (const SeveralCase &k : cases) {
    SCOPED_TRACE(k.label);
    double series_error = 0.0;
    const double reference = series_log(k.p, k.c, k.x, k.alpha, &series_error);
    ASSERT_LT(series_error, 1e-13);
    const std::vector<HolonomicValue> v = system_curve(k.p, k.c, k.x, {1.0}, k.tol, k.alpha);
    ASSERT_EQ(v[0].outcome, HolonomicOutcome::ok);
    const double actual = std::fabs(v[0].log_abs - reference);
    EXPECT_LE(actual, k.tol);
    EXPECT_LE(actual, v[0].relative_error + series_error) << "the estimate covers the error";
    EXPECT_TRUE(v[0].converged);
  }
}

// 2F1 stops where t max(x) reaches 1, giving the values before it; 0F1 takes no negative
// eigenvalue; both refuse what the series cannot define.
TEST(HolonomicSystems, DomainsAreKeptAndSaidSo) {
  const std::vector<double> x = {0.5, 0.3, -0.2};
  const std::vector<HolonomicValue> v = system_curve({1.5, 2.25}, 4.5, x, {1.0, 2.5, 1.9, 2.0}, 1e-10);
  EXPECT_EQ(v[0].outcome, HolonomicOutcome::ok);
  EXPECT_EQ(v[2].outcome, HolonomicOutcome::ok);
  for (std::size_t j : {1u, 3u}) {
    SCOPED_TRACE(j);
    EXPECT_EQ(v[j].outcome, HolonomicOutcome::singular);
    EXPECT_TRUE(std::isnan(v[j].value));
    EXPECT_FALSE(v[j].converged);
  }
  EXPECT_STREQ(holonomic_outcome_text(HolonomicOutcome::singular), "singular point");
  // Coinciding eigenvalues near 1 are spread short of the singular point, whatever the scales
  // past it.
  const std::vector<HolonomicValue> equal =
      system_curve({1.5, 2.25}, 4.5, {0.45, 0.45}, {2.4, 2.1, 3.0}, 1e-6);
  EXPECT_EQ(equal[0].outcome, HolonomicOutcome::singular);
  EXPECT_EQ(equal[1].outcome, HolonomicOutcome::ok);
  EXPECT_EQ(equal[2].outcome, HolonomicOutcome::singular);
  EXPECT_EQ(equal[1].log_abs, system_curve({1.5, 2.25}, 4.5, {0.45, 0.45}, {2.1}, 1e-6)[0].log_abs);

  const std::vector<HolonomicValue> negative = system_curve({}, 3.0, {-2.0, -1.0}, {1.0}, 1e-10);
  EXPECT_EQ(negative[0].outcome, HolonomicOutcome::negative);
  const std::vector<HolonomicValue> mixed = system_curve({}, 3.0, {2.0, -1.0}, {1.0}, 1e-10);
  EXPECT_EQ(mixed[0].outcome, HolonomicOutcome::mixed_signs);
  // A zero drops out: 0F1 of (2, 0) is 0F1 of (2) with one variable.
  EXPECT_EQ(system_curve({}, 3.0, {2.0, 0.0}, {1.0}, 1e-10)[0].log_abs,
            system_curve({}, 3.0, {2.0}, {1.0}, 1e-10)[0].log_abs);

  HolonomicValue out[1];
  const HolonomicOptions o;
  const double two[2] = {0.5, 0.25}, nan = std::nan("");
  EXPECT_EQ(hypergeometric_2f1_holonomic(1.0, nan, 3.0, two, 2, 2.0, nullptr, 1, o, out),
            Status::bad_argument);
  EXPECT_EQ(hypergeometric_2f1_holonomic(1.0, 2.0, 0.25, two, 2, 2.0, nullptr, 1, o, out),
            Status::bad_argument)
      << "c below (m - 1)/alpha meets a pole of the series";
  EXPECT_EQ(hypergeometric_0f1_holonomic(0.5, two, 2, 2.0, nullptr, 1, o, out),
            Status::bad_argument);
  EXPECT_EQ(hypergeometric_0f1_holonomic(2.0, two, 2, -1.0, nullptr, 1, o, out),
            Status::bad_argument);
}

// pfq takes the systems for p = 0 and p = 2 (one q): "holonomic" where they apply, "auto"
// only where the series would need a high degree, and each refusal names its reason.
TEST(HolonomicSystems, PfqChoosesAndRefusesByTheSystem) {
  struct Case {
    const char *label;
    std::vector<double> p, x, scales;
    const char *obstacle; // null: the method applies
    bool pays;
  };
  const std::vector<Case> cases = {
      {"0f1_small", {}, {3.0, 2.0, 1.0}, {}, nullptr, false},
      {"0f1_far_m3", {}, {1500.0, 900.0, 600.0}, {}, nullptr, true},
      {"0f1_one_variable", {}, {1e6}, {}, nullptr, false},
      {"0f1_negative", {}, {3.0, -2.0}, {}, "positive for 0F1", false},
      {"2f1_small", {1.0, 2.0}, {0.3, 0.1}, {}, nullptr, false},
      {"2f1_near_one_m3", {1.0, 2.0}, {0.9, 0.5, 0.2}, {}, nullptr, true},
      {"2f1_far_negative_one_variable", {1.0, 2.0}, {-5.0}, {}, nullptr, true},
      {"2f1_past_one", {1.0, 2.0}, {0.5, 0.2}, {1.0, 2.0}, "below 1 for 2F1", false},
      {"3f1", {1.0, 2.0, 3.0}, {0.5, 0.2}, {}, "evaluates 0F1, 1F1 and 2F1", false},
  };
  const double c = 4.0;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.label);
    const double *row = k.x.data();
    PfqCall call;
    call.p = k.p.empty() ? nullptr : k.p.data();
    call.np = static_cast<int>(k.p.size());
    call.q = &c;
    call.nq = 1;
    call.n = static_cast<int>(k.x.size());
    call.xs = &row;
    call.nx = 1;
    call.scales = k.scales.empty() ? nullptr : k.scales.data();
    call.nt = static_cast<int>(k.scales.size());
    const char *obstacle = holonomic_obstacle(call);
    if (k.obstacle != nullptr) {
      ASSERT_NE(obstacle, nullptr);
      EXPECT_NE(std::string(obstacle).find(k.obstacle), std::string::npos) << obstacle;
      continue;
    }
    ASSERT_EQ(obstacle, nullptr) << obstacle;
    EXPECT_EQ(holonomic_pays(call), k.pays);
    // The entries are those of the method's own function.
    ExtendedValue e{};
    int failed = 0;
    HolonomicOutcome why{};
    ASSERT_EQ(pfq_holonomic(call, &e, failed, why), Status::ok);
    EXPECT_EQ(failed, -1);
    const std::vector<HolonomicValue> v = system_curve(k.p, c, k.x, {1.0}, 1e-11);
    EXPECT_EQ(e.log_abs, v[0].log_abs);
    EXPECT_EQ(e.degree, -1);
  }
}

} // namespace
} // namespace srx::test
