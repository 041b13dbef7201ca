// Facts about the engine's results that hold bit for bit: the degree-0 term, the truncation of
// MAX, the NaN and cap rules, alpha = 0, rows longer than n, empty batches, and the equality of
// one batched call with one call per row.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "detail/numbers/exp.h"
#include "series_call.h"

namespace srx::test {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The prefactor exactly as the engine forms it: factors exp(2 (-x_k)) multiplied in order.
double firstfac(const Row &x) {
  double f = 1.0;
  for (double v : x) f = f * detail::exp_correctly_rounded(2.0 * (-v));
  return f;
}

TEST(DegreeZero, MaxZeroGivesThePrefactorForEveryRow) {
  const Row x{0.5, -0.3, 1.7, 2.25};
  const Rows rows{{1, 2, 3, 4}, {0, 0, 0, 0}, {-5, 1e300, 7, 8}};
  for (double alpha : {2.0, 0.0, -1.0}) {
    const auto got = evaluate({0, alpha, {1.5}, {3.0}, x}, rows);
    for (double v : got) EXPECT_EQ(v, firstfac(x)) << "alpha " << alpha;
  }
}

TEST(Truncation, FractionalMaxIsTruncatedTowardZero) {
  const Series s{5, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}};
  const Rows rows{{1.2, 0.4, 2.2}, {3, 2, 1}};
  Series frac = s;
  frac.max = 5.9;
  EXPECT_EQ(bits(evaluate(frac, rows)), bits(evaluate(s, rows)));
  frac.max = -0.5;  // truncates to 0
  Series zero = s;
  zero.max = 0;
  EXPECT_EQ(bits(evaluate(frac, rows)), bits(evaluate(zero, rows)));
}

// Special values that the recurrences produce and the rules that govern them.
struct SpecialCase {
  const char *name;
  Series s;
  Row y;
  double want;  // NaN means: the result must be NaN
};

class SpecialValues : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialValues, FollowTheCapAndNaNRules) {
  const SpecialCase &c = GetParam();
  const double got = evaluate1(c.s, c.y);
  if (std::isnan(c.want))
    EXPECT_TRUE(std::isnan(got)) << got;
  else
    EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpecialValues,
    ::testing::Values(
        // (2) has coefficient 0/0 while the row's products are 0: the NaN coefficient still
        // enters through z * prod.
        SpecialCase{"zero_row_nan_coefficient", {2, 1.0, {-1.0}, {-1.0}, {1.0}}, {0.0}, NAN},
        // (1,1) drives the degree-2 accumulator to +inf; the later term of (2) caps it.
        SpecialCase{"capped_by_later_shorter_term", {2, 1.0, {1e5}, {}, {1, 1}}, {1e200, 1e200}, 1e308},
        // One variable: only full-length terms, which never cap the accumulator.
        SpecialCase{"full_length_leaves_infinity", {2, 1.0, {1e5}, {}, {1}}, {1e300}, inf},
        // A zero in the row makes the products of full-length terms 0 (or NaN where a table
        // value is infinite): with finite coefficients the prefactor comes through unchanged.
        SpecialCase{"zero_row_one_variable", {6, 2.0, {1.5}, {3.0}, {0.7}}, {0.0}, firstfac({0.7})},
        SpecialCase{"zero_row_two_variables", {6, 0.5, {1.5}, {}, {0.7, 0.2}}, {0.0, 0.0},
                    firstfac({0.7, 0.2})},
        // alpha = 0 makes every coefficient NaN.
        SpecialCase{"alpha_zero_is_nan", {3, 0.0, {}, {}, {0.5, 0.25}}, {1.0, 2.0}, NAN},
        // ...but products that are NaN are skipped, so a zero row keeps the prefactor.
        SpecialCase{"alpha_zero_zero_row", {3, 0.0, {}, {}, {0.5}}, {0.0}, firstfac({0.5})},
        // A non-positive integer denominator makes a coefficient infinite: capped to +1e308
        // whatever its sign, and the traversal continues.
        SpecialCase{"denominator_pole_capped", {1, 1.0, {1.0}, {0.0}, {1.0}}, {1.0},
                    firstfac({1.0}) + 1e308 * (1.0 * firstfac({1.0}) * 1.0)},
        SpecialCase{"negative_pole_capped_positive", {1, 1.0, {-1.0}, {0.0}, {1.0}}, {1.0},
                    firstfac({1.0}) + 1e308 * (1.0 * firstfac({1.0}) * 1.0)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Rows, OnlyTheFirstNValuesOfARowAreUsed) {
  const Series s{9, 1.5, {0.5}, {2.0}, {0.4, 0.2, 0.7}};
  const Rows exact{{1.0, 2.0, 0.5}, {0.3, 0.1, 0.9}};
  const Rows longer{{1.0, 2.0, 0.5, 99.0, NAN}, {0.3, 0.1, 0.9, -inf}};
  EXPECT_EQ(bits(evaluate(s, longer)), bits(evaluate(s, exact)));
}

TEST(Rows, EmptyBatchGivesAnEmptyNonNullResult) {
  bool ok = false;
  const auto got = evaluate({10, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}}, {}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(got.empty());
}

// Rows share the traversal but nothing else: a batch gives exactly the bits of one call per row,
// including rows whose values overflow, vanish or are NaN.
TEST(Rows, BatchEqualsOneCallPerRow) {
  struct Case {
    Series s;
    Rows rows;
  };
  const std::vector<Case> cases{
      {{10, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}},
       {{1.2, 0.4, 2.2}, {0, 1, 2}, {NAN, 1, 1}, {1e200, 1e200, 1e200}, {-3, 2, -1}, {5, 5, 5}}},
      {{7, -1.0, {0.5}, {1.7}, {0.9, 0.3, 0.6}}, {{1, 2, 3}, {0.5, 0.5, 0.5}, {2, -2, 1}}},
      {{12, 0.5, {}, {2.5, 1.0}, {2.0, 1.0, 0.5, 0.25}}, {{1, 1, 1, 1}, {4, 3, 2, 1}, {inf, 0, 1, 2}}},
      {{15, 2.0, {1e5}, {}, {1.0}}, {{1e300}, {1.0}, {-2.0}, {0.0}}},
  };
  for (const Case &c : cases) {
    const auto batch = evaluate(c.s, c.rows);
    ASSERT_EQ(batch.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(bits({batch[i]}), bits({evaluate1(c.s, c.rows[i])})) << "row " << i;
  }
}

// With a negative alpha, pruning can cut off a partition that a later one contains; the engine
// then looks up a number whose row holds zeros, and stays inside its tables (checked by the
// sanitizer build). The result is the same whether or not other rows are present.
TEST(Pruning, CutOffPartitionsAreLookedUpSafely) {
  const Series s{5, -1.0, {0.5}, {1.7}, {0.9, 0.4, 0.2}};
  const Rows rows{{1.0, 0.5, 0.25}, {2.0, 3.0, 4.0}};
  const auto got = evaluate(s, rows);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(bits({got[1]}), bits({evaluate1(s, rows[1])}));
}

} // namespace
} // namespace srx::test
