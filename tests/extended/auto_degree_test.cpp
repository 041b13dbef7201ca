// The automatic degree that grows with the rows: every row's entry must be, bit for bit, the
// entry of the extended evaluation with MAX = the degree at which the row stopped and no
// tolerance, and, where a plan of the ceiling can be built, the entry of that plan's own
// evaluation with the same tolerance (the same degree and converged flag as well).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "detail/range/auto_degree.h"
#include "support/serix_test_support.h"
#include <serix/serix_extended.hpp>

namespace srx::test {
namespace {

struct AutoCase {
  const char *name;
  int ceiling;
  double tol;
  double alpha;
  Row p, q, x;
  Rows rows;
  int digits = 0;
  bool compare_ceiling = true; // build the ceiling's plan as a second reference
};

std::vector<const double *> pointers(const Rows &rows) {
  std::vector<const double *> ptrs;
  for (const Row &r : rows) ptrs.push_back(r.data());
  return ptrs;
}

SeriesDefinition definition(const AutoCase &c, int max) {
  return SeriesDefinition{max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                          static_cast<int>(c.q.size()), static_cast<int>(c.x.size())};
}

std::vector<ExtendedValue> by_plan(const AutoCase &c, int max, const Rows &rows, double tol) {
  SeriesPlan plan;
  EXPECT_EQ(plan.build(max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                       static_cast<int>(c.q.size()), static_cast<int>(c.x.size())),
            Status::ok);
  std::vector<ExtendedValue> out(rows.size());
  ExtendedOptions o;
  o.tol = tol;
  o.digits = c.digits;
  const auto ptrs = pointers(rows);
  EXPECT_EQ(plan.evaluate_extended(c.x.data(), ptrs.data(), rows.size(), out.data(), o),
            Status::ok);
  return out;
}

::testing::AssertionResult same_entry(const ExtendedValue &a, const ExtendedValue &b,
                                      bool with_flag) {
  const bool same = std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) &&
                    std::bit_cast<std::uint64_t>(a.log_abs) == std::bit_cast<std::uint64_t>(b.log_abs) &&
                    std::bit_cast<std::uint64_t>(a.sign) == std::bit_cast<std::uint64_t>(b.sign) &&
                    std::bit_cast<std::uint64_t>(a.error) == std::bit_cast<std::uint64_t>(b.error) &&
                    a.degree == b.degree && (!with_flag || a.converged == b.converged);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "value " << a.value << " vs " << b.value << ", error " << a.error << " vs " << b.error
         << ", degree " << a.degree << " vs " << b.degree << ", converged " << a.converged
         << " vs " << b.converged;
}

Rows scaled_rows(const Row &base, const std::vector<double> &factors) {
  Rows rows;
  for (double f : factors) {
    Row r = base;
    for (double &v : r) v *= f;
    rows.push_back(r);
  }
  return rows;
}

const std::vector<AutoCase> &cases() {
  static const std::vector<AutoCase> all = {
      // Positive terms (the Kummer form of a Wishart distribution), rows stopping at degrees
      // from about 10 to about 60.
      {"kummer_rows_apart", 110, 1e-12, 2.0, {2.0}, {7.5}, {1.2, 0.9, 0.5},
       scaled_rows({1.0, 1.0, 1.0}, {0.25, 1.0, 4.0, 9.0})},
      // Alternating terms: the same series at -X.
      {"alternating", 90, 1e-10, 2.0, {5.0}, {7.5}, {-2.0, -1.5, -0.5},
       scaled_rows({1.0, 1.0, 1.0}, {1.0, 2.0})},
      // A geometric series (2F1 inside its disc), alpha = 1.
      {"geometric", 500, 1e-13, 1.0, {1.5, 2.0}, {3.0}, {0.6, 0.3}, {{0.9, 0.8}, {0.5, 0.1}}},
      // The ceiling comes first for the first row (it stops there, not converged), not for
      // the second.
      {"ceiling_first", 20, 1e-14, 2.0, {}, {}, {3.0, 2.0}, {{4.0, 4.0}, {0.1, 0.1}}},
      // A terminating numerator: the terms end (tail 0) at degree 3 n.
      {"terminating", 200, 1e-15, 2.0, {-3.0}, {2.5}, {5.0, 4.0}, {{3.0, 2.0}}},
      // Terms beyond the range of a double (e^600): the rows need the second pass.
      {"beyond_double", 2000, 1e-12, 2.0, {}, {}, {150.0, 60.0}, {{2.0, 2.0}, {1.0, 1.0}}},
      // One variable and no ceiling of its own.
      {"no_ceiling", unbounded_degree, 1e-14, 2.0, {0.5}, {1.5}, {6.0}, {{2.0}, {-3.0}, {0.0}},
       0, false},
      // A digit request on cancelling terms.
      {"digits", 200, 1e-12, 2.0, {0.5}, {2.5}, {-6.0, -4.0, -1.0}, {{1.0, 1.0, 1.0}}, 12},
  };
  return all;
}

class AutoDegree : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoDegree, EachRowIsTheEvaluationAtItsOwnDegree) {
  const AutoCase &c = GetParam();
  const auto ptrs = pointers(c.rows);
  std::vector<ExtendedValue> got(c.rows.size());
  ExtendedOptions o;
  o.tol = c.tol;
  o.digits = c.digits;
  ASSERT_EQ(evaluate_extended(definition(c, c.ceiling), c.x.data(), ptrs.data(), c.rows.size(),
                              got.data(), o),
            Status::ok);
  // The degree found: the tail within the tolerance (converged, or short of it only through
  // the rounding, which the tighter tolerances here leave no room for).
  for (std::size_t i = 0; i < c.rows.size(); ++i)
    EXPECT_EQ(got[i].converged || got[i].rounding_limited, !(c.ceiling == 20 && i == 0))
        << c.name << " row " << i << " degree " << got[i].degree;
  if (c.compare_ceiling) {
    const auto whole = by_plan(c, c.ceiling, c.rows, c.tol);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_TRUE(same_entry(got[i], whole[i], true)) << c.name << " row " << i;
  }
  if (c.digits == 0)
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const auto at_degree = by_plan(c, got[i].degree, {c.rows[i]}, 0.0);
      EXPECT_TRUE(same_entry(got[i], at_degree[0], false)) << c.name << " row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AutoDegree, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Storage follows the degree: a ceiling whose plan could never be held costs nothing more.
TEST(AutoDegreeStorage, AHugeCeilingIsNotPaidFor) {
  const double x = 3.0, y = 2.0;
  const double *row = &y;
  const SeriesDefinition s{100000000, 2.0, nullptr, 0, nullptr, 0, 1};
  ExtendedValue v;
  ExtendedOptions o;
  o.tol = 1e-15;
  ASSERT_EQ(evaluate_extended(s, &x, &row, 1, &v, o, std::size_t{64} << 20), Status::ok);
  EXPECT_TRUE(v.converged || v.rounding_limited); // 1e-15 leaves the rounding no room
  EXPECT_GT(v.log_error, std::log(1e-16));
  EXPECT_LT(v.degree, 80);
  // For n = 1 the series is e^(x y), times the prefactor e^(-2 x): here exactly 1.
  EXPECT_NEAR(v.value, 1.0, 1e-14);
}

TEST(AutoDegreeErrors, BadOptionsAndSeriesThatCannotConverge) {
  const double x = 1.0, y = 1.0;
  const double *row = &y;
  ExtendedValue v;
  const SeriesDefinition exp_series{unbounded_degree, 2.0, nullptr, 0, nullptr, 0, 1};
  for (double tol : {-1e-12, std::nan("")}) {
    ExtendedOptions o;
    o.tol = tol;
    EXPECT_EQ(evaluate_extended(exp_series, &x, &row, 1, &v, o), Status::bad_argument);
  }
  // 3F0 diverges for every nonzero argument: no degree converges.
  const double ones[3] = {1.0, 1.0, 1.0};
  const SeriesDefinition divergent{unbounded_degree, 2.0, ones, 3, nullptr, 0, 1};
  ExtendedOptions o;
  o.tol = 1e-12;
  EXPECT_EQ(evaluate_extended(divergent, &x, &row, 1, &v, o, std::size_t{256} << 20),
            Status::too_large);
  // A tolerance of 0 with no ceiling asks for every degree up to the limit.
  o.tol = 0.0;
  EXPECT_EQ(evaluate_extended(exp_series, &x, &row, 1, &v, o, std::size_t{64} << 20),
            Status::too_large);
}

// A ceiling of 0 is the only degree: a row the double pass cannot finish (an infinite
// eigenvalue) is finished at degree 0 like every other, by the one-argument series and the
// two-argument one, with and without tables of its own.
TEST(AutoDegreeErrors, ACeilingOfZeroFinishesEveryRow) {
  const double inf = HUGE_VAL;
  const Rows rows = {{-1.0625, -inf, -1.0}, {inf, inf, inf}, {0.25, 0.5, 0.125}};
  const std::vector<const double *> ptrs = pointers(rows);
  const double x[3] = {0.5, 0.25, 0.125};
  const SeriesDefinition zero{0, 1.0, nullptr, 0, nullptr, 0, 3};
  ExtendedOptions o;
  o.tol = 1e-6;
  std::vector<ExtendedValue> one(rows.size()), two(rows.size());
  ASSERT_EQ(pfq(zero, ptrs.data(), ptrs.size(), one.data(), o), Status::ok);
  ASSERT_EQ(evaluate_extended(zero, x, ptrs.data(), ptrs.size(), two.data(), o), Status::ok);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(one[i].degree, 0) << "pfq row " << i;
    EXPECT_EQ(two[i].degree, 0) << "two-argument row " << i;
  }
  EXPECT_EQ(one[2].value, 1.0);
}

// The prediction on a series whose stopping degree is known: the exponential series of c,
// a_k = c^k / k!, stops where c^K/K! * r/(1-r) < tol e^c.
TEST(AutoDegreePrediction, ExponentialTermsStopWhereTheirTailDoes) {
  for (double c : {5.0, 25.0, 100.0}) {
    const int d = static_cast<int>(c * 0.8) + 8;
    std::vector<double> a(static_cast<std::size_t>(d) + 1);
    double term = 1.0;
    for (int k = 0; k <= d; ++k) {
      if (k > 0) term *= c / k;
      a[static_cast<std::size_t>(k)] = term;
    }
    int exact = d;
    for (double t = term;; ++exact) {
      const double r = c / exact;
      if (r < 1.0 && t * r / (1.0 - r) < 1e-12 * std::exp(c)) break;
      t *= c / (exact + 1);
    }
    const int predicted = detail::predicted_stop_degree(a.data(), d, std::exp(c), 1e-12, 100000);
    EXPECT_GE(predicted, exact - 2) << c;
    EXPECT_LE(predicted, exact + 1 + exact / 10) << c;
  }
}

} // namespace
} // namespace srx::test
