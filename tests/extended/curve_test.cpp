// The two-argument extended evaluation along a curve t -> (t x, y): every point against the
// evaluation at t x on its own (within the two error estimates, beyond the range of a double
// too), the digit request on the points, the same bits for every thread count, and the
// refusal of scales outside the data model.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/serix_test_support.h"
#include <serix/serix_extended.hpp>

namespace srx::test {
namespace {

struct Call {
  Row p, q;
  double alpha;
  int n;
  SeriesDefinition at(int max) const {
    return {max, alpha, p.data(), static_cast<int>(p.size()), q.data(), static_cast<int>(q.size()), n};
  }
};

std::vector<ExtendedValue> curve_of(const Call &c, int max, const Row &x, const Rows &ys,
                                    const std::vector<double> &t, ExtendedOptions o = {}) {
  std::vector<const double *> rows;
  for (const Row &y : ys) rows.push_back(y.data());
  std::vector<ExtendedValue> out(ys.size() * t.size());
  EXPECT_EQ(evaluate_extended_curve(c.at(max), x.data(), rows.data(), rows.size(), t.data(),
                                    t.size(), out.data(), o),
            Status::ok);
  return out;
}

ExtendedValue point_of(const Call &c, int max, const Row &x, double t, const Row &y,
                       ExtendedOptions o = {}) {
  Row tx = x;
  for (double &v : tx) v *= t;
  const double *row = y.data();
  ExtendedValue v;
  EXPECT_EQ(evaluate_extended(c.at(max), tx.data(), &row, 1, &v, o), Status::ok);
  return v;
}

// |a - b| within both errors and a few roundings, on the logarithm where the values leave the
// range of a double.
::testing::AssertionResult agree(const ExtendedValue &a, const ExtendedValue &b) {
  if (std::isfinite(a.value) && a.value != 0.0 && std::isfinite(b.value) && b.value != 0.0) {
    const double slack = a.error + b.error + 1e-15 * std::fabs(b.value);
    if (std::fabs(a.value - b.value) <= slack) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a.value << " vs " << b.value << ", errors " << a.error
                                         << " and " << b.error;
  }
  const double relative = std::exp(a.log_error - a.log_abs) + std::exp(b.log_error - b.log_abs);
  if (a.sign == b.sign && std::fabs(a.log_abs - b.log_abs) <= relative + 1e-13)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "log " << a.log_abs << " vs " << b.log_abs;
}

// Points of positive, alternating and mixed rows, with and without a tolerance, against the
// evaluation at t x; at t = 0 the series is 1 and so is the prefactor.
TEST(ExtendedCurve, EachPointIsTheEvaluationAtTX) {
  const Call c{{1.5}, {3.5, 2.0}, 2.0, 3};
  const Row x{0.9, 0.5, 0.2};
  const Rows ys = {{1.2, 0.4, 2.2}, {-1.5, -0.5, -1.0}, {2.5, -0.5, 1.0}};
  const std::vector<double> t = {0.0, 0.5, 1.0, 3.0, 8.0};
  for (double tol : {0.0, 1e-13}) {
    ExtendedOptions o;
    o.tol = tol;
    const int max = tol > 0 ? unbounded_degree : 90;
    const auto got = curve_of(c, max, x, ys, t, o);
    for (std::size_t i = 0; i < ys.size(); ++i)
      for (std::size_t j = 0; j < t.size(); ++j) {
        const ExtendedValue &v = got[i * t.size() + j];
        const ExtendedValue own = point_of(c, max, x, t[j], ys[i], o);
        EXPECT_TRUE(agree(v, own)) << "tol " << tol << " row " << i << " t " << t[j];
        EXPECT_LE(std::abs(v.degree - own.degree), 1) << "row " << i << " t " << t[j];
        if (tol == 0.0) {
          EXPECT_EQ(v.degree, 90);
        }
      }
    EXPECT_EQ(got[0].value, 1.0);
  }
}

// x y = 400 at t = 1, 2000 at t = 5: the series and the prefactor exp(-2 t x) leave the range of
// a double in opposite directions, and the point carries its logarithm as the evaluation at
// t x does.
TEST(ExtendedCurve, PointsBeyondTheRangeOfDoubles) {
  const Call c{{}, {}, 2.0, 1};
  const Row x{400.0};
  const std::vector<double> t = {1.0, 2.5, 5.0};
  const auto got = curve_of(c, 5000, x, {{1.0}}, t);
  for (std::size_t j = 0; j < t.size(); ++j) {
    const ExtendedValue own = point_of(c, 5000, x, t[j], {1.0});
    EXPECT_TRUE(agree(got[j], own)) << "t " << t[j];
    // exp(-2 t x) exp(t x) = exp(-t x).
    EXPECT_NEAR(got[j].log_abs, -400.0 * t[j], 1e-12 * 400.0 * t[j]) << "t " << t[j];
  }
}

// Under a digit request each point is the evaluation at t x with the same request: rows whose
// terms cancel (a negative y) reach the digits on the curve too.
TEST(ExtendedCurve, DigitsOnThePoints) {
  const Call c{{1.5}, {3.2}, 2.0, 2};
  const Row x{3.0, 2.0};
  const std::vector<double> t = {1.0, 4.0, 8.0};
  ExtendedOptions o;
  o.digits = 13;
  const auto got = curve_of(c, 160, x, {{-1.0, -1.0}}, t, o);
  for (std::size_t j = 0; j < t.size(); ++j) {
    const ExtendedValue own = point_of(c, 160, x, t[j], {-1.0, -1.0}, o);
    EXPECT_TRUE(got[j].converged) << t[j];
    EXPECT_NEAR(got[j].value, own.value, 1e-13 * std::fabs(own.value)) << t[j];
  }
}

TEST(ExtendedCurve, EntriesAreTheSameBitsForEveryThreadCount) {
  const Call c{{1.5}, {4.0}, 2.0, 3};
  const Row x{0.7, 0.4, 0.1};
  const Rows ys = {{1.0, 2.0, 3.0}, {-3.0, -2.0, -1.0}, {2.0, 2.0, 2.0}, {5.0, -1.0, 0.5}, {0.1, 0.2, 0.3}};
  const std::vector<double> t = {0.0, 0.5, 2.0, 6.0};
  for (double tol : {0.0, 1e-12}) {
    ExtendedOptions o;
    o.tol = tol;
    const auto one = curve_of(c, 60, x, ys, t, o);
    for (int threads : {2, 3, 8}) {
      o.threads = threads;
      const auto got = curve_of(c, 60, x, ys, t, o);
      for (std::size_t k = 0; k < one.size(); ++k) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k].value), std::bit_cast<std::uint64_t>(one[k].value)) << k;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k].error), std::bit_cast<std::uint64_t>(one[k].error)) << k;
        EXPECT_EQ(got[k].degree, one[k].degree) << k;
      }
    }
  }
}

TEST(ExtendedCurve, RefusesWhatIsOutsideTheDataModel) {
  const Call c{{1.0}, {2.0}, 2.0, 2};
  const Row x{1.0, 2.0}, y{0.5, 0.5};
  const double *row = y.data();
  ExtendedValue v[2];
  for (double bad : {-1.0, std::nan(""), HUGE_VAL}) {
    const double t[2] = {1.0, bad};
    EXPECT_EQ(evaluate_extended_curve(c.at(10), x.data(), &row, 1, t, 2, v), Status::bad_argument) << bad;
  }
  const double t[1] = {1.0};
  ExtendedOptions o;
  o.tol = std::nan("");
  EXPECT_EQ(evaluate_extended_curve(c.at(10), x.data(), &row, 1, t, 1, v, o), Status::bad_argument);
  EXPECT_EQ(evaluate_extended_curve(c.at(10), nullptr, &row, 1, t, 1, v), Status::bad_argument);
  EXPECT_EQ(evaluate_extended_curve(c.at(10), x.data(), &row, 1, nullptr, 1, v), Status::bad_argument);
}

} // namespace
} // namespace srx::test
