// The error estimate of the extended evaluation against the series evaluated in 256-bit
// arithmetic to a degree well past the point where it has converged: on rows built to defeat
// an estimate (degree sums that cancel or vanish, a denominator just off a pole, long positive
// sums, alternating sums, negative alpha) the reported error bounds the actual error, and a
// converged row is within its tolerance of the whole series.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detail/numbers/scaled.h"
#include "hard_rows.h"
#include "detail/range/precision.h"
#include "detail/series/request.h"
#include <serix/serix_plan.hpp>

namespace srx::test {
namespace {

ExtendedValue extended(int max, double alpha, const Row &p, const Row &q, const Row &x,
                       const Row &y, double tol, int digits = 0) {
  SeriesPlan plan;
  EXPECT_EQ(plan.build(max, alpha, p.data(), static_cast<int>(p.size()), q.data(),
                       static_cast<int>(q.size()), static_cast<int>(x.size())),
            Status::ok);
  const double *rows[1] = {y.data()};
  ExtendedOptions o;
  o.tol = tol;
  o.digits = digits;
  ExtendedValue v{};
  EXPECT_EQ(plan.evaluate_extended(x.data(), rows, 1, &v, o), Status::ok);
  return v;
}

TEST(ErrorEstimate, BoundsTheActualErrorOnHardRows) {
  for (const HardRow &h : hard_rows()) {
    SCOPED_TRACE(h.label);
    const ExtendedValue ref = wide(h.reference_max, h.alpha, h.p, h.q, h.x, h.y);
    const ExtendedValue v = extended(h.max, h.alpha, h.p, h.q, h.x, h.y, h.tol);
    expect_bounds(v, ref, "double");
    const double tau = h.tol > 0.0 ? h.tol : 1e-12;
    if (v.converged) {
      EXPECT_LE(std::fabs(v.value - ref.value), tau * std::fabs(ref.value));
      EXPECT_LE(v.error, tau * std::fabs(v.value));
    }
    // With digits the row is either right to 10^-15 of the whole series or says it is not.
    const ExtendedValue d = extended(h.max, h.alpha, h.p, h.q, h.x, h.y, h.tol, 15);
    expect_bounds(d, ref, "digits 15");
    if (d.converged) {
      EXPECT_LE(std::fabs(d.value - ref.value), 1e-15 * std::fabs(ref.value));
    }
  }
}

// The rows that the signed degree sums fooled now run on; where the terms still grow at the
// ceiling the error is infinite and nothing converges.
TEST(ErrorEstimate, VanishingDegreeSumsDoNotStopTheSeries) {
  const ExtendedValue centred =
      extended(60, 1.0, {}, {}, {0.5, 0.3, 0.1}, {1.0, -0.5, -0.5}, 1e-13, 15);
  EXPECT_GT(centred.degree, 1);
  EXPECT_NEAR(centred.value, 0.166542355091540695, 1e-13);
  const ExtendedValue odd = extended(7, 1.0, {}, {}, {1.0, -1.0}, {3.0, -3.0}, 0.0);
  EXPECT_TRUE(std::isinf(odd.error));
  EXPECT_FALSE(odd.converged);
  const ExtendedValue pole = extended(200, 1.0, {1.0}, {-5.0000001}, {1.0}, {0.01}, 1e-13);
  EXPECT_GE(pole.degree, 6);
}

// Values and errors beyond the double range: e^-1150, whose double-pass value has lost even
// its sign to cancellation, and e^500, whose terms still grow at the ceiling.
TEST(ErrorEstimate, ErrorsBeyondTheDoubleRange) {
  const ExtendedValue tiny = extended(1000, 2.0, {}, {}, {500.0}, {-0.3}, 0.0);
  EXPECT_EQ(tiny.error, 0.0);          // below the double range as a double
  EXPECT_GT(tiny.log_error, tiny.log_abs); // but not below the value
  EXPECT_FALSE(tiny.converged);
  EXPECT_TRUE(tiny.rounding_limited); // the tail has gone; more precision is the remedy
  const ExtendedValue right = extended(1000, 2.0, {}, {}, {500.0}, {-0.3}, 0.0, 15);
  EXPECT_EQ(right.sign, 1.0);
  EXPECT_NEAR(right.log_abs, -1150.0, 1e-12);
  EXPECT_LT(right.log_error - right.log_abs, std::log(1e-15));
  EXPECT_TRUE(right.converged);

  const ExtendedValue huge = extended(1000, 2.0, {}, {}, {500.0}, {3.0}, 0.0);
  EXPECT_TRUE(std::isinf(huge.error));
  EXPECT_EQ(huge.log_error, HUGE_VAL);
  EXPECT_FALSE(huge.converged);
}

// An infinite or NaN operand survives the scaled addition however far below the other operand's
// scale it is kept (scale 0).
TEST(ErrorEstimate, ScaledSumKeepsAnInfiniteOperand) {
  const detail::Scaled big = detail::Scaled(0x1p1000).times_power_of_two(600);
  for (const double bad : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    const detail::Scaled s1 = big + detail::Scaled(bad), s2 = detail::Scaled(bad) + big;
    EXPECT_FALSE(s1.is_finite());
    EXPECT_FALSE(s2.is_finite());
    EXPECT_EQ(s1.is_nan(), std::isnan(bad));
  }
}

// converged counts the whole error: a tolerance the rounding cannot meet leaves the row
// unconverged and marked as limited by rounding only, and a digit request (with a tolerance
// below its target, so that the tail leaves it room) then converges it.
TEST(ErrorEstimate, ConvergedCountsTheRounding) {
  struct Case {
    int max;
    Row x, y;
    double tol;
  };
  for (const Case &c : {Case{30000, {12.386698750987403}, {40.365880373101234}, 1e-15},
                        Case{300, {30.0}, {5.0}, 1e-14}}) {
    const ExtendedValue v = extended(c.max, 2.0, {}, {}, c.x, c.y, c.tol);
    SCOPED_TRACE(v.degree);
    EXPECT_LT(v.degree, c.max);
    EXPECT_FALSE(v.converged);
    EXPECT_TRUE(v.rounding_limited);
    EXPECT_GT(v.error, c.tol * v.value);
    const ExtendedValue d = extended(c.max, 2.0, {}, {}, c.x, c.y, 1e-17, 15);
    EXPECT_TRUE(d.converged);
    EXPECT_FALSE(d.rounding_limited);
    EXPECT_LE(d.error, 1e-15 * d.value);
    const ExtendedValue ref = wide(c.max, 2.0, {}, {}, c.x, c.y);
    EXPECT_LE(std::fabs(d.value - ref.value), 1e-15 * ref.value);
  }
}

// An infinite error is no reason to stay in double: under a digit request the row with
// negative alpha whose double sum lost three digits to cancellation is evaluated again.
TEST(ErrorEstimate, InfiniteErrorGoesToTheNextPrecision) {
  const Row x(4, 0.4), y(4, 1.3);
  const ExtendedValue plain = extended(14, -0.45, {2.5, 1.25}, {0.3}, x, y, 0.0);
  EXPECT_TRUE(std::isinf(plain.error));
  const ExtendedValue d = extended(14, -0.45, {2.5, 1.25}, {0.3}, x, y, 0.0, 14);
  EXPECT_NEAR(d.value, 6598.1632678006867, 1e-10);
  EXPECT_FALSE(d.converged); // the terms have not started to decrease
}

// alpha far from 1: the factors of the recurrences mix whole numbers with multiples of alpha
// or 1/alpha and lose up to max(|alpha|, 1/|alpha|) units of roundoff where they cancel (for
// alpha = 1e300 the factor (1 + 1/alpha) - 1 is 0 and every term beyond degree 0 vanishes; for
// n = 1 the series is the scalar one whatever alpha). The reference is the same truncated series
// at 1024 bits: with and without digit requests the reported error covers the distance, and a
// row converged to D digits is within 10^-D. Rows with tiny parameters also check that the
// double-double step is not taken where its low words would fall below the normal range.
TEST(ErrorEstimate, BoundsTheActualErrorForAlphaFarFromOne) {
  struct Case {
    const char *label;
    int max;
    double alpha;
    Row p, q, x, y;
  };
  const Case cases[] = {
      {"exp_huge_alpha", 8, 1e300, {}, {}, {-7.5}, {-0.5625}},
      {"huge_alpha_two_rows", 7, 1e300, {}, {}, {0.25}, {-7.0}},
      {"alpha_1e10", 10, 1e10, {1.5}, {0.75}, {0.9, 0.4}, {1.1, 0.3}},
      {"alpha_1e17", 8, 1e17, {}, {2.0}, {1.5, -0.5}, {2.0, 1.0}},
      {"huge_negative_alpha_tiny_q", 6, -1.7829949710028952e+179, {-7.5},
       {-3.0625, 5.5990198806438607e-306, -7.5}, {-2.3125}, {1.4375}},
      {"huge_alpha_tiny_q", 5, 7.769768538308903e+168, {}, {1.390671161566996e-309, -5.625},
       {0.625, 0.0}, {-1.4375, -1.375}},
      {"tiny_alpha", 4, 1e-3, {1.125, -3.0, -4.14488353386216e-121}, {2.3e-322, -7.5}, {-7.5},
       {-7.5}},
      {"tiny_alpha_three_variables", 8, 1e-3, {1.125, 1.25, -3.0}, {-6.4375}, {1.0, 100.0, 1.0},
       {0.4375, 7.125, 7.182939392058341e-289}},
      {"tiny_alpha_two_variables", 8, 1e-3, {2.0, -0.5625, -3.0}, {-2.625, -4.4375},
       {-4.5, -5.6875}, {-6.4375, -6.8125}},
      {"alpha_1e-12", 6, 1e-12, {1.5}, {2.5}, {0.75, 0.125, 0.5}, {0.5, 0.3, 0.25}},
      {"small_alpha_near_poles", 6, 4.174471119831586e-14, {}, {-7.5, 0.25}, {0.0, 0.5},
       {-7.5, -7.5}},
      {"quarter_alpha_tiny_parameters", 8, 0.25, {-3.0, 1.001548857151e-311, -3.6875},
       {1e-300, -7.4375}, {-7.5, -7.5}, {-7.375, 4.625}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const double *rows[1] = {c.y.data()};
    const detail::Request r = detail::make_request(c.max, c.alpha, c.p, c.q, c.x.data(),
                                                   static_cast<int>(c.x.size()), rows, 1);
    ExtendedValue ref{};
    ASSERT_EQ(detail::evaluate_at_tier(r, detail::precision_tier_count - 1, ExtendedOptions{}, ref),
              Status::ok);
    ASSERT_TRUE(std::isfinite(ref.value) && std::isfinite(ref.error));
    for (int digits : {0, 10, 15}) {
      SCOPED_TRACE(digits);
      const ExtendedValue v = extended(c.max, c.alpha, c.p, c.q, c.x, c.y, 0.0, digits);
      if (std::isinf(v.error) || std::isinf(v.value)) continue; // nothing is claimed
      if (std::isnan(v.value)) {
        ADD_FAILURE() << "no value for a series that has one";
        continue;
      }
      const double apart = std::fabs(v.value - ref.value);
      EXPECT_LE(apart, v.error + ref.error) << v.value << " vs " << ref.value << " error " << v.error;
      if (digits > 0 && v.converged) {
        EXPECT_LE(apart, std::pow(10.0, -digits) * std::fabs(v.value) + ref.error);
      }
    }
  }
}

} // namespace
} // namespace srx::test
