// Correct digits where the series cancels: the digit request of the extended evaluation
// against truncated series computed at 600 digits, Kummer's relation between the cancelling
// and the positive form, the error estimate of a precision step against its actual error, and
// the arithmetic of the wide type itself.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detail/range/precision.h"
#include "detail/series/request.h"
#include "detail/numbers/wide_float.h"
#include <serix/serix_plan.hpp>

namespace srx::test {
namespace {

// A row c*(1,...,1) without parameters and its truncated series (make_precision_cases.py).
struct ClosedFormCase {
  const char *label;
  double alpha;
  int n;
  std::vector<double> x;
  double c;
  int max;
  double value;   // nearest double of the truncated series times its prefactor
  double log_abs; // its natural log
};

const std::vector<ClosedFormCase> &closed_form_cases() {
  static const std::vector<ClosedFormCase> cases = {
#include "precision_cases.inc"
  };
  return cases;
}

const ClosedFormCase &closed_form(const std::string &label) {
  for (const ClosedFormCase &c : closed_form_cases())
    if (label == c.label) return c;
  ADD_FAILURE() << "no case " << label;
  return closed_form_cases().front();
}

ExtendedValue evaluate(const ClosedFormCase &c, int digits, double tol = 0.0) {
  SeriesPlan plan;
  EXPECT_EQ(plan.build(c.max, c.alpha, nullptr, 0, nullptr, 0, c.n), Status::ok);
  const std::vector<double> row(static_cast<std::size_t>(c.n), c.c);
  const double *rows[1] = {row.data()};
  ExtendedValue v{};
  ExtendedOptions o;
  o.digits = digits;
  o.tol = tol;
  EXPECT_EQ(plan.evaluate_extended(c.x.data(), rows, 1, &v, o), Status::ok);
  return v;
}

std::uint64_t bits_of(double v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Every cancelling case reaches 12 digits, says so, and its error estimate covers the actual
// error; the double evaluation alone had flagged each of them as short of 12 digits.
TEST(DigitRequest, CancellingRowsReachTwelveDigits) {
  for (const ClosedFormCase &c : closed_form_cases()) {
    if (std::string(c.label) == "past_the_ceiling") continue;
    SCOPED_TRACE(c.label);
    const ExtendedValue plain = evaluate(c, 0);
    EXPECT_GT(plain.error, 1e-12 * std::fabs(c.value)) << "the double pass alone would do";
    const ExtendedValue v = evaluate(c, 12);
    const double actual = std::fabs(v.value - c.value);
    EXPECT_TRUE(v.converged);
    EXPECT_EQ(v.degree, c.max);
    EXPECT_LE(actual, 1e-12 * std::fabs(c.value));
    EXPECT_LE(v.error, 1e-12 * std::fabs(v.value));
    EXPECT_LE(actual, 10.0 * v.error);
    EXPECT_NEAR(v.log_abs, c.log_abs, 1e-12 * std::fabs(c.log_abs));
    EXPECT_EQ(v.sign, c.value < 0.0 ? -1.0 : 1.0);
  }
}

// The most a double can carry: 15 digits, with the automatic degree.
TEST(DigitRequest, FifteenDigitsWithTheAutomaticDegree) {
  const ClosedFormCase &c = closed_form("one_variable_x15");
  const ExtendedValue v = evaluate(c, 15, 1e-20);
  EXPECT_TRUE(v.converged);
  EXPECT_LT(v.degree, c.max);
  EXPECT_LE(std::fabs(v.value - c.value), 1e-15 * std::fabs(c.value));
  EXPECT_LE(v.error, 1e-15 * std::fabs(v.value));
}

// c sum x = -400: some 350 digits cancel, more than the widest precision holds. The row says
// it did not converge, and its error still covers the actual one.
TEST(DigitRequest, PastTheCeilingReportsNotConverged) {
  const ClosedFormCase &c = closed_form("past_the_ceiling");
  const ExtendedValue v = evaluate(c, 12);
  EXPECT_FALSE(v.converged);
  EXPECT_GT(v.error, 1e-12 * std::fabs(v.value));
  EXPECT_LE(std::fabs(v.value - c.value), 10.0 * v.error);
}

// A series whose truncation tail misses the request: no precision helps, and the row says so.
TEST(DigitRequest, TruncationTailIsNotMistakenForRounding) {
  ClosedFormCase c = closed_form("one_variable_x15");
  c.max = 40; // terms 30^k / k! still far from their end
  const ExtendedValue v = evaluate(c, 12);
  EXPECT_FALSE(v.converged);
  EXPECT_TRUE(std::isinf(v.error) || v.error > 1e-12 * std::fabs(v.value));
}

// Rows the double evaluation already gives to D digits are left exactly as they are.
TEST(DigitRequest, WellConditionedRowsKeepTheirBits) {
  SeriesPlan plan;
  const double p[1] = {1.5}, q[1] = {3.0};
  ASSERT_EQ(plan.build(30, 2.0, p, 1, q, 1, 3), Status::ok);
  const double x[3] = {0.5, 0.3, 0.1};
  const double y[3][3] = {{1, 2, 3}, {0.1, 0.2, 0.3}, {-0.4, 0.2, 0.1}};
  const double *rows[3] = {y[0], y[1], y[2]};
  ExtendedValue plain[3], asked[3];
  ExtendedOptions o;
  ASSERT_EQ(plan.evaluate_extended(x, rows, 3, plain, o), Status::ok);
  o.digits = 12;
  ASSERT_EQ(plan.evaluate_extended(x, rows, 3, asked, o), Status::ok);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bits_of(asked[i].value), bits_of(plain[i].value));
    EXPECT_EQ(bits_of(asked[i].error), bits_of(plain[i].error));
    EXPECT_EQ(asked[i].converged, plain[i].converged);
  }
}

// Rows of a precision step are spread over the threads; no row depends on which rows share its
// traversal, so the entries are the same bits for any number of threads.
TEST(DigitRequest, ThreadsGiveTheSameBits) {
  SeriesPlan plan;
  ASSERT_EQ(plan.build(80, 2.0, nullptr, 0, nullptr, 0, 2), Status::ok);
  const double x[2] = {6.0, 4.0};
  std::vector<double> y;
  for (int i = 0; i < 13; ++i) y.insert(y.end(), 2, -0.1 * (i + 1)); // 0.9 to 11 digits lost
  std::vector<const double *> rows;
  for (int i = 0; i < 13; ++i) rows.push_back(y.data() + 2 * i);
  std::vector<ExtendedValue> one(rows.size()), four(rows.size());
  ExtendedOptions o;
  o.digits = 12;
  ASSERT_EQ(plan.evaluate_extended(x, rows.data(), rows.size(), one.data(), o), Status::ok);
  o.threads = 4;
  ASSERT_EQ(plan.evaluate_extended(x, rows.data(), rows.size(), four.data(), o), Status::ok);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(one[i].converged) << i;
    EXPECT_EQ(bits_of(one[i].value), bits_of(four[i].value)) << i;
    EXPECT_EQ(bits_of(one[i].error), bits_of(four[i].error)) << i;
  }
}

TEST(DigitRequest, DigitsOutsideTheRangeAreRefused) {
  SeriesPlan plan;
  ASSERT_EQ(plan.build(10, 2.0, nullptr, 0, nullptr, 0, 1), Status::ok);
  const double x[1] = {1.0}, y[1] = {-1.0};
  const double *rows[1] = {y};
  ExtendedValue v{};
  for (int digits : {-1, 16, 1000}) {
    ExtendedOptions o;
    o.digits = digits;
    EXPECT_EQ(plan.evaluate_extended(x, rows, 1, &v, o), Status::bad_argument) << digits;
  }
}

// Kummer's relation 1F1(a; b; -X) = etr(-X) 1F1(b - a; b; X): the prefactor e^(-2 tr X) is on
// both sides, so the direct (cancelling) row -1 at 12 digits equals e^(-tr X) times the plain
// double evaluation of row +1 with numerator b - a, whose terms are all positive.
TEST(DigitRequest, KummersRelationInThreeVariables) {
  struct Kummer {
    double alpha, a, b;
  };
  const double x[3] = {9.0, 6.0, 3.0};
  const double minus[3] = {-1, -1, -1}, plus[3] = {1, 1, 1};
  const int max = 80;
  for (const Kummer k : {Kummer{2.0, 1.5, 4.0}, Kummer{1.0, 0.5, 2.5}}) {
    SCOPED_TRACE(k.alpha);
    SeriesPlan direct, positive;
    const double q[1] = {k.b}, pa[1] = {k.a}, pb[1] = {k.b - k.a};
    ASSERT_EQ(direct.build(max, k.alpha, pa, 1, q, 1, 3), Status::ok);
    ASSERT_EQ(positive.build(max, k.alpha, pb, 1, q, 1, 3), Status::ok);
    const double *rm[1] = {minus}, *rp[1] = {plus};
    ExtendedValue d{};
    ExtendedOptions o;
    o.digits = 12;
    ASSERT_EQ(direct.evaluate_extended(x, rm, 1, &d, o), Status::ok);
    double pv = 0.0;
    ASSERT_EQ(positive.evaluate(x, rp, 1, &pv), Status::ok);
    const double expected = std::exp(-18.0) * pv;
    EXPECT_TRUE(d.converged);
    EXPECT_NEAR(d.value, expected, 1e-11 * std::fabs(expected));
    // Without the request the direct form is far off: the test needs the precision step.
    ExtendedValue plain{};
    ASSERT_EQ(direct.evaluate_extended(x, rm, 1, &plain, {}), Status::ok);
    EXPECT_GT(plain.error, 1e-11 * std::fabs(expected));
  }
}

// The error estimate of one precision step against its actual error, where the step's
// precision is only just enough (or not enough) for the row: honest (actual <= 10 x estimate)
// and not idle (the estimate is within a factor 10^6 of the actual error).
TEST(DigitRequest, ErrorEstimateOfAPrecisionStepIsHonest) {
  struct Step {
    const char *label;
    int tier;
  };
  // Tier 0 is double-double, 1 and 2 are 128 and 256 bits.
  for (const Step s : {Step{"one_variable_x15", 0}, Step{"one_variable_x15", 1},
                       Step{"one_variable_x25", 1}, Step{"one_variable_x25", 2},
                       Step{"two_variables", 0}, Step{"three_variables", 0}}) {
    SCOPED_TRACE(std::string(s.label) + " tier " + std::to_string(s.tier));
    const ClosedFormCase &c = closed_form(s.label);
    const std::vector<double> row(static_cast<std::size_t>(c.n), c.c);
    const double *rows[1] = {row.data()};
    const detail::Request r =
        detail::make_request(c.max, c.alpha, {}, {}, c.x.data(), c.n, rows, 1);
    ExtendedValue v{};
    ExtendedOptions o;
    o.digits = 12;
    ASSERT_EQ(detail::evaluate_at_tier(r, s.tier, o, v), Status::ok);
    const double actual = std::fabs(v.value - c.value);
    EXPECT_LE(actual, 10.0 * v.error);
    if (v.error > 1e-14 * std::fabs(c.value)) {
      EXPECT_GE(actual, 1e-6 * v.error);
    }
  }
}

// The wide type against exact facts of double arithmetic: the product of two doubles and the
// sum of two doubles close in exponent are exact in 128 bits (so the rounding of the double
// operation is recovered exactly), and a quotient times its divisor returns the dividend
// within a few units of 2^-128.
TEST(WideFloat, ExactFactsOfDoubleArithmetic) {
  using W = detail::WideFloat<2>;
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double f = static_cast<double>(state >> 11) * 0x1p-53; // [0, 1)
    const int e = static_cast<int>(state % 41) - 20;
    return std::ldexp(f + 0.5, e) * ((state & 1) != 0 ? -1.0 : 1.0);
  };
  for (int i = 0; i < 2000; ++i) {
    const double a = next(), b = next();
    // Dekker: a*b = hi + lo exactly.
    const double hi = a * b;
    const double split = 134217729.0;
    const double ca = split * a, cb = split * b;
    const double ah = ca - (ca - a), al = a - ah, bh = cb - (cb - b), bl = b - bh;
    const double lo = (((ah * bh - hi) + ah * bl) + al * bh) + al * bl;
    EXPECT_EQ(bits_of((W(a) * W(b) - W(hi)).to_double()), bits_of(lo));
    // Knuth's two-sum: a + b = s + t exactly.
    const double s = a + b, bb = s - a, t = (a - (s - bb)) + (b - bb);
    EXPECT_EQ(bits_of((W(a) + W(b) - W(s)).to_double()), bits_of(t));
    const W back = (W(a) / W(b)) * W(b);
    EXPECT_LE(std::fabs((back - W(a)).to_double()), 0x1p-124 * std::fabs(a));
  }
  EXPECT_TRUE((W(1.0) - W(1.0)).is_zero());
  EXPECT_TRUE(std::isinf((W(1.0) / W(0.0)).to_double()));
  EXPECT_TRUE(std::isnan((W(0.0) / W(0.0)).to_double()));
}

} // namespace
} // namespace srx::test
