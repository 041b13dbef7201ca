// Gradual underflow is flagged: a row whose tables (powers and prefix products of x or of the
// row), chain factors, term products or terms underflowed from nonzero factors carries
// range_underflow, whichever way the plan evaluates it; a true zero (a vanishing eigenvalue) is
// not an underflow. The point of the flag: where no flag is set, the standard value agrees with
// the extended one within the latter's error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <serix/serix_plan.hpp>

namespace srx::test {
namespace {

struct UnderflowCase {
  std::string name;
  int max;
  std::vector<double> q, x, row;
  bool flagged;
};

std::vector<UnderflowCase> underflow_cases() {
  return {
      // The chain factor x*y of one variable is subnormal, and the term product
      // (x y)(exp(-200)) underflows to 0 beside a coefficient of 1/((q1)(q2)) ~ -1.9e305: the
      // degree-1 term (relative size 1.5e-9) was lost without a remark.
      {"ChainAndTermOfOneVariable", 10, {7.17586334684811e-307, -7.5}, {100.0}, {8.0623925e-317},
       true},
      // y^2 = 1e-320 in the power table.
      {"PowerTableOfTheRow", 4, {}, {0.5, 0.25}, {1e-160, 1.0}, true},
      // The powers of x underflow: every row is touched.
      {"PowerTableOfX", 4, {}, {1e-170, 0.5}, {1.0, 2.0}, true},
      // exp(-400) y^2 x^2 ~ 1e-310: the degree-2 terms underflow after the prefactor.
      {"TermAfterThePrefactor", 3, {}, {100.0, 100.0}, {1e-70, 1e-70}, true},
      {"Ordinary", 12, {2.5}, {0.5, 0.3}, {1.0, 2.0}, false},
      // Vanishing eigenvalues make true zeros in the tables and terms.
      {"ZeroEigenvalues", 12, {2.5}, {0.5, 0.0}, {0.0, 0.0}, false},
  };
}

class UnderflowFlags : public ::testing::TestWithParam<UnderflowCase> {};

TEST_P(UnderflowFlags, AreSetWhereDigitsWereLostByBothEngines) {
  const UnderflowCase &c = GetParam();
  const int n = static_cast<int>(c.x.size());
  // Three copies of the row, so that the blocked replay holds it in several lanes.
  const std::vector<const double *> rows(3, c.row.data());
  for (bool record : {true, false}) {
    PlanOptions options;
    options.record = record;
    SeriesPlan plan;
    ASSERT_EQ(plan.build(c.max, 1.0, nullptr, 0, c.q.data(), static_cast<int>(c.q.size()), n,
                         options),
              Status::ok);
    std::vector<double> values(rows.size()), plain(rows.size());
    std::vector<std::uint8_t> flags(rows.size());
    ASSERT_EQ(plan.evaluate_checked(c.x.data(), rows.data(), rows.size(), values.data(),
                                    flags.data()),
              Status::ok);
    ASSERT_EQ(plan.evaluate(c.x.data(), rows.data(), rows.size(), plain.data()), Status::ok);
    std::vector<ExtendedValue> ext(rows.size());
    ASSERT_EQ(plan.evaluate_extended(c.x.data(), rows.data(), rows.size(), ext.data()),
              Status::ok);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(std::string(record ? "recorded" : "unrecorded") + " row " +
                   std::to_string(i));
      EXPECT_EQ(values[i], plain[i]);
      EXPECT_EQ((flags[i] & range_underflow) != 0, c.flagged) << int(flags[i]);
      if (flags[i] == 0) {
        EXPECT_LE(std::fabs(values[i] - ext[i].value), ext[i].error);
      }
    }
  }
}

// The row of the first case, by hand: the standard value keeps its bits (it is flagged, not
// changed) and the extended value holds the lost degree-1 term.
TEST(UnderflowFlags, TheFlaggedRowKeepsItsBitsAndTheExtendedValueIsTheSeries) {
  const UnderflowCase c = underflow_cases()[0];
  SeriesPlan plan;
  ASSERT_EQ(plan.build(c.max, 1.0, nullptr, 0, c.q.data(), 2, 1), Status::ok);
  const double *rows[1] = {c.row.data()};
  double value = 0.0;
  ASSERT_EQ(plan.evaluate(c.x.data(), rows, 1, &value), Status::ok);
  EXPECT_EQ(value, 1.3838965267367376e-87);
  ExtendedValue v{};
  ASSERT_EQ(plan.evaluate_extended(c.x.data(), rows, 1, &v), Status::ok);
  // exp(-200) (1 + 100 y / (q1 q2)) to double rounding: the later terms are below 1e-300 of it.
  const double truth = 1.3838965246635808e-87;
  EXPECT_LE(std::fabs(v.value - truth), 4e-16 * truth);
  EXPECT_LE(std::fabs(v.value - truth), v.error + 1e-16 * truth);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnderflowFlags, ::testing::ValuesIn(underflow_cases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace srx::test
