// pfq_curve where the series has a subnormal lower parameter q: every coefficient past degree 0
// carries 1/q, beyond the range of a double, so the double pass of a multiple of the identity
// gives its rows up and the curve forms its degree sums over Scaled. Each point must lie within
// its error estimate of the series in 1024-bit arithmetic (for one variable the scalar 2F1 or
// 1F1, a polynomial where an upper parameter is a negative integer), and agree with pfq at t X
// within the two estimates; the two-argument curve likewise with its own single evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/serix_test_support.h"
#include <serix/serix_extended.hpp>

namespace srx::test {
namespace {

struct SubnormalCurve {
  std::string name;
  int max;
  double alpha, tol;
  Row p, q;
  Row x;                 // X, its eigenvalues
  std::vector<double> t; // the points t_j X
  // log |pFq(t_j X)| and its sign from mpmath at 1024 bits (one variable only, else empty).
  std::vector<double> log_abs;
  std::vector<double> sign;
  SeriesDefinition at(int degree) const {
    return {degree, alpha, p.data(), static_cast<int>(p.size()), q.data(),
            static_cast<int>(q.size()), static_cast<int>(x.size())};
  }
};

const std::vector<SubnormalCurve> &subnormal_curves() {
  static const std::vector<SubnormalCurve> all = {
      {"2F1 of degree 5, q near 2^-1051, automatic degree", 10, 2.0, 1e-8,
       {1.5625, -5.0}, {5.7642426452070523e-317}, {-7.5}, {0.5, 1.5},
       {738.34373928366033395, 743.28988268767942171}, {1.0, 1.0}},
      {"2F1 of degree 3, q = 2^-1074, fixed degree", 6, 2.0, 0.0,
       {2.0, -3.0}, {4.9406564584124654e-324}, {3.0}, {1.0, 2.5},
       {749.63302877227147269, 752.75759391766843211}, {-1.0, -1.0}},
      {"1F1, q = 1e-310, automatic degree", 120, 1.0, 1e-8,
       {1.5}, {1e-310}, {-2.0}, {1.0, 3.0},
       {711.95603906264002498, 711.07914892190000167}, {-1.0, 1.0}},
      {"2F1 of two variables, X = -1.5 I", 12, 2.0, 1e-10,
       {0.75, -4.0}, {3.5e-315}, {-1.5, -1.5}, {1.0, 2.0}, {}, {}},
      {"1F1 of three variables, X = 0.75 I", 30, 0.5, 1e-12,
       {1.25}, {2.2e-320}, {0.75, 0.75, 0.75}, {0.5, 4.0}, {}, {}},
  };
  return all;
}

double relative_error(const ExtendedValue &v) { return std::exp(v.log_error - v.log_abs); }

// Two values beyond the double range agree when their logarithms differ by no more than the sum
// of their relative errors and a few roundings of the logarithm.
::testing::AssertionResult agree(const ExtendedValue &a, const ExtendedValue &b) {
  const double slack = relative_error(a) + relative_error(b) + 1e-14;
  if (a.sign == b.sign && std::fabs(a.log_abs - b.log_abs) <= slack)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "log " << a.log_abs << " vs " << b.log_abs
                                       << ", relative errors " << relative_error(a) << " and "
                                       << relative_error(b);
}

TEST(SubnormalParameterCurve, PointsLieWithinTheirErrorOfTheWideSeries) {
  for (const SubnormalCurve &c : subnormal_curves()) {
    if (c.log_abs.empty()) continue;
    SCOPED_TRACE(c.name);
    ExtendedOptions o;
    o.tol = c.tol;
    std::vector<ExtendedValue> curve(c.t.size());
    ASSERT_EQ(pfq_curve(c.at(c.max), c.x.data(), c.t.data(), c.t.size(), curve.data(), o),
              Status::ok);
    for (std::size_t j = 0; j < c.t.size(); ++j) {
      SCOPED_TRACE("t = " + std::to_string(c.t[j]));
      EXPECT_TRUE(curve[j].converged || c.tol == 0.0);
      EXPECT_EQ(curve[j].sign, c.sign[j]);
      EXPECT_LE(std::fabs(curve[j].log_abs - c.log_abs[j]), relative_error(curve[j]) + 1e-14)
          << "log " << curve[j].log_abs << ", relative error " << relative_error(curve[j]);
    }
  }
}

TEST(SubnormalParameterCurve, PointsAgreeWithTheEvaluationAtTX) {
  for (const SubnormalCurve &c : subnormal_curves()) {
    SCOPED_TRACE(c.name);
    ExtendedOptions o;
    o.tol = c.tol;
    o.threads = 2;
    std::vector<ExtendedValue> curve(c.t.size());
    ASSERT_EQ(pfq_curve(c.at(c.max), c.x.data(), c.t.data(), c.t.size(), curve.data(), o),
              Status::ok);
    for (std::size_t j = 0; j < c.t.size(); ++j) {
      SCOPED_TRACE("t = " + std::to_string(c.t[j]));
      Row tx = c.x;
      for (double &v : tx) v *= c.t[j];
      const double *row = tx.data();
      ExtendedValue single;
      ASSERT_EQ(pfq(c.at(c.max), &row, 1, &single, o), Status::ok);
      EXPECT_TRUE(agree(curve[j], single));
    }
  }
}

// The two-argument series at (t x, y) with the same parameters: its curve against the
// evaluation at t x, y = 1 (no multiple of the identity shortcut on this side).
TEST(SubnormalParameterCurve, TwoArgumentCurveAgreesWithTheEvaluationAtTx) {
  for (const SubnormalCurve &c : subnormal_curves()) {
    SCOPED_TRACE(c.name);
    ExtendedOptions o;
    o.tol = c.tol;
    const Row y(c.x.size(), 1.0);
    const double *rows = y.data();
    std::vector<ExtendedValue> curve(c.t.size());
    ASSERT_EQ(evaluate_extended_curve(c.at(c.max), c.x.data(), &rows, 1, c.t.data(), c.t.size(),
                                      curve.data(), o),
              Status::ok);
    for (std::size_t j = 0; j < c.t.size(); ++j) {
      SCOPED_TRACE("t = " + std::to_string(c.t[j]));
      Row tx = c.x;
      for (double &v : tx) v *= c.t[j];
      ExtendedValue single;
      ASSERT_EQ(evaluate_extended(c.at(c.max), tx.data(), &rows, 1, &single, o), Status::ok);
      EXPECT_TRUE(agree(curve[j], single));
    }
  }
}

} // namespace
} // namespace srx::test
