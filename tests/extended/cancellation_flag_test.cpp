// The standard evaluation's flag for digits lost to cancellation (alpha < 0, where the terms of
// one degree change sign from partition to partition while every degree sum stays positive, and
// alpha far from 1, where the factors of the recurrences cancel):
// against the same truncated series at 1024 bits, a row whose value is off by more than half
// its digits is flagged, a row without the flag is within that, and the values are those of
// the plain evaluation, bit for bit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "detail/range/cancellation.h"
#include "detail/range/precision.h"
#include "detail/series/request.h"
#include <serix/serix_plan.hpp>

namespace srx::test {
namespace {

using Row = std::vector<double>;

struct CancelCase {
  const char *label;
  int max;
  double alpha;
  Row p, q, x, y;
  bool flagged;
};

// One row through the plain and the checked evaluation (the same bits), against the same
// truncated series at 1024 bits (checked against 512 bits where `check_wide`: its error
// estimate also counts the tail of the whole series, infinite where the terms still grow). A
// row without the flag is within half its digits, and the reference engine's first pass
// flags the row as the plan did.
struct FlaggedRow {
  double checked = 0.0;
  bool flagged = false;
  double relative = 0.0; // |checked - wide| / |wide|
  double wide = 0.0;
};

constexpr double half_the_digits = 0x1p-26;

void evaluate_flagged(int max, double alpha, const Row &p, const Row &q, const Row &x,
                      const Row &y, bool check_wide, FlaggedRow &out) {
  const int n = static_cast<int>(x.size());
  SeriesPlan plan;
  ASSERT_EQ(plan.build(max, alpha, p.data(), static_cast<int>(p.size()), q.data(),
                       static_cast<int>(q.size()), n),
            Status::ok);
  const double *rows[1] = {y.data()};
  double plain = 0.0;
  std::uint8_t flags = 0;
  ASSERT_EQ(plan.evaluate(x.data(), rows, 1, &plain), Status::ok);
  ASSERT_EQ(plan.evaluate_checked(x.data(), rows, 1, &out.checked, &flags), Status::ok);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(plain), std::bit_cast<std::uint64_t>(out.checked));
  out.flagged = (flags & range_cancellation) != 0;

  const detail::Request r = detail::make_request(max, alpha, p, q, x.data(), n, rows, 1);
  ExtendedOptions o;
  o.digits = 15;
  ExtendedValue wide{};
  ASSERT_EQ(detail::evaluate_at_tier(r, detail::precision_tier_count - 1, o, wide), Status::ok);
  if (check_wide) {
    ExtendedValue half{};
    ASSERT_EQ(detail::evaluate_at_tier(r, detail::precision_tier_count - 2, o, half), Status::ok);
    ASSERT_LE(std::fabs(wide.value - half.value), 1e-15 * std::fabs(wide.value)) << wide.value;
  }
  out.wide = wide.value;
  out.relative = std::fabs(out.checked - wide.value) / std::fabs(wide.value);
  if (!out.flagged) {
    EXPECT_LE(out.relative, half_the_digits) << out.checked << " against " << wide.value;
  }

  std::uint8_t ref = 0;
  ASSERT_EQ(detail::reference_flag_cancellation(r, &ref), detail::Status::ok);
  EXPECT_EQ(ref & range_cancellation, flags & range_cancellation);
}

TEST(CancellationFlag, FlagsTheRowsThatLoseHalfTheirDigits) {
  const Row x4(4, 0.4), big(4, 1.3), small(4, 0.5);
  const CancelCase cases[] = {
      // 6598.710653003176 against 6598.1632678006863: four digits left.
      {"negative_alpha_degree_14", 14, -0.45, {2.5, 1.25}, {0.3}, x4, big, true},
      {"negative_alpha_degree_20", 20, -0.45, {2.5, 1.25}, {0.3}, x4, big, true},
      {"negative_alpha_smaller_row", 14, -0.45, {2.5, 1.25}, {0.3}, x4, small, true},
      {"negative_alpha_degree_10", 10, -0.45, {2.5, 1.25}, {0.3}, x4, big, true},
      // Cancellation that leaves more than half the digits.
      {"negative_alpha_degree_6", 6, -0.45, {2.5, 1.25}, {0.3}, x4, big, false},
      {"negative_alpha_degree_10_small", 10, -0.45, {2.5, 1.25}, {0.3}, x4, small, false},
      {"alpha_minus_2_5", 12, -2.5, {1.5}, {2.5}, {0.4, 0.3, 0.2}, {1.0, 0.8, 0.5}, false},
      {"mixed_signs", 10, -0.3, {0.5}, {1.5}, {0.5, 0.5}, {1.0, -0.8}, false},
      // alpha far from 1: the factors of the recurrences cancel in their whole-number or alpha
      // part (0.085998516088856905 for 0.085997910810422171 at alpha = 1e-12).
      {"alpha_1e-12", 6, 1e-12, {1.5}, {2.5}, {0.75, 0.125, 0.5}, {0.5, 0.3, 0.25}, true},
      {"alpha_1e10", 10, 1e10, {1.5}, {0.75}, {0.9, 0.4}, {1.1, 0.3}, true}, // off by 4.6e-8
      {"alpha_1e5", 10, 1e5, {1.5}, {0.75}, {0.9, 0.4}, {1.1, 0.3}, false},   // by 1.6e-12
      // alpha > 0 near 1: no second evaluation, no flag.
      {"positive_alpha", 14, 2.0, {2.5, 1.25}, {0.3}, x4, big, false},
  };
  for (const CancelCase &c : cases) {
    SCOPED_TRACE(c.label);
    FlaggedRow row;
    ASSERT_NO_FATAL_FAILURE(evaluate_flagged(c.max, c.alpha, c.p, c.q, c.x, c.y, true, row));
    EXPECT_EQ(row.flagged, c.flagged) << row.checked;
  }
}

// The same property for alpha > 0, where the terms change sign with the signs of x, the row
// or a parameter: across degrees (n = 1: exp(x y) at x y = -20 keeps one digit) and within
// one (mixed signs, or a negative parameter, whose Pochhammer factors change sign with the
// partition). A row without the flag is within half its digits of the 1024-bit value; rows
// that kept them are flagged only where the estimate cannot tell (pessimistic, never the
// other way).
TEST(CancellationFlag, FlagsLossesFromTheSignsOfTheArgumentsAndParameters) {
  struct SignCase {
    const char *label;
    int max;
    double alpha;
    Row p, q, x, y;
    bool lost;    // the value keeps less than half its digits
    bool flagged;
  };
  const SignCase cases[] = {
      {"exp_minus_20", 80, 1.0, {}, {}, {1.0}, {-20.0}, true, true}, // 3.2e-9 for 2.8e-10
      {"exp_minus_4", 40, 1.0, {}, {}, {1.0}, {-4.0}, false, false},
      {"kummer_negative_argument", 140, 2.0, {1.5}, {2.5}, {1.0, 0.5}, {-24.0, -18.0}, true, true},
      {"kummer_negative_argument_mild", 90, 2.0, {1.5}, {2.5}, {1.0, 0.5}, {-12.0, -9.0}, false,
       true},
      {"negative_x_and_row", 60, 2.0, {1.5}, {2.5}, {-1.0, -0.5}, {12.0, 9.0}, false, true},
      {"mixed_signs", 70, 1.0, {}, {}, {3.0, -3.0}, {3.0, -3.0}, false, false},
      {"negative_numerator", 40, 2.0, {-20.5}, {1.5}, {1.0, 0.75}, {4.0, 3.0}, true, true},
      {"negative_numerator_mild", 20, 2.0, {-2.5}, {1.5}, {0.25, 0.125}, {0.5, 0.25}, false,
       false},
      {"negative_denominator", 40, 1.0, {1.5}, {-9.5}, {1.0, 0.5}, {2.0, 1.5}, false, false},
      {"alpha_half_three_variables", 50, 0.5, {0.5}, {1.5}, {1.0, 0.5, 0.25},
       {-6.0, -5.0, -4.0}, false, false},
      {"positive_everything", 40, 2.0, {1.5}, {2.5}, {1.0, 0.5}, {4.0, 3.0}, false, false},
  };
  for (const SignCase &c : cases) {
    SCOPED_TRACE(c.label);
    FlaggedRow row;
    ASSERT_NO_FATAL_FAILURE(evaluate_flagged(c.max, c.alpha, c.p, c.q, c.x, c.y, false, row));
    EXPECT_EQ(row.relative > half_the_digits, c.lost) << row.checked << " against " << row.wide;
    EXPECT_EQ(row.flagged, c.flagged) << row.checked << " against " << row.wide;
  }
}

// Only the rows that may cancel are evaluated again, and each gets its own flag: in one call
// the row exp(-20) is flagged, the rows exp(4), exp(0) and exp(-2) beside it are not.
TEST(CancellationFlag, EachRowOfACallHasItsOwnFlag) {
  SeriesPlan plan;
  ASSERT_EQ(plan.build(80, 1.0, nullptr, 0, nullptr, 0, 1), Status::ok);
  const double x[1] = {1.0};
  const Row y = {4.0, -20.0, 0.0, -2.0};
  const double *rows[4] = {&y[0], &y[1], &y[2], &y[3]};
  double values[4];
  std::uint8_t flags[4] = {};
  ASSERT_EQ(plan.evaluate_checked(x, rows, 4, values, flags), Status::ok);
  const bool want[4] = {false, true, false, false};
  for (int i = 0; i < 4; ++i) EXPECT_EQ((flags[i] & range_cancellation) != 0, want[i]) << i;
}

} // namespace
} // namespace srx::test
