// The range flags and the extended-range evaluation.
//
// The strongest checks use rows c*(1, ..., 1) without parameters, where the series is the
// truncated exponential series of c*sum(x) for every alpha and n (make_exponential_cases.py
// computes the references at 80 digits). The rest: poles, the error estimate on cancelling
// sums, the automatic degree, and the fast and reference paths bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "detail/run/degree_sums.h"
#include "detail/range/extended.h"
#include "detail/numbers/scaled.h"
#include "detail/range/cancellation.h"
#include "fast/differential.h"
#include <serix/serix_plan.hpp>

namespace srx::test {
namespace {

struct ExponentialCase {
  const char *name;
  int max;
  double alpha;
  std::vector<double> x;
  double c;
  double log_abs; // of the truncated series times the prefactor
  double value;   // 0 where outside the double range
};

const std::vector<ExponentialCase> &exponential_cases() {
  static const std::vector<ExponentialCase> cases = {
#include "exponential_cases.inc"
  };
  return cases;
}

struct Evaluation {
  std::vector<double> values;
  std::vector<std::uint8_t> flags;
  std::vector<ExtendedValue> ext;
};

SeriesPlan plan_of(int max, double alpha, const Row &p, const Row &q, std::size_t n) {
  SeriesPlan plan;
  EXPECT_EQ(plan.build(max, alpha, p.data(), static_cast<int>(p.size()), q.data(),
                       static_cast<int>(q.size()), static_cast<int>(n)),
            Status::ok);
  return plan;
}

std::vector<const double *> pointers(const Rows &rows) {
  std::vector<const double *> ptrs;
  for (const Row &r : rows) ptrs.push_back(r.data());
  return ptrs;
}

// Standard (with flags) and extended evaluation of rows through the plan interface.
Evaluation evaluate(int max, double alpha, const Row &p, const Row &q, const Row &x,
                    const Rows &rows, ExtendedOptions o = {}) {
  const SeriesPlan plan = plan_of(max, alpha, p, q, x.size());
  const auto ptrs = pointers(rows);
  Evaluation e;
  e.values.resize(rows.size());
  e.flags.resize(rows.size());
  e.ext.resize(rows.size());
  EXPECT_EQ(plan.evaluate_checked(x.data(), ptrs.data(), rows.size(), e.values.data(),
                                  e.flags.data(), o.threads),
            Status::ok);
  EXPECT_EQ(plan.evaluate_extended(x.data(), ptrs.data(), rows.size(), e.ext.data(), o),
            Status::ok);
  return e;
}

Row row_of(double c, std::size_t n) { return Row(n, c); }

// Each exponential case evaluated once (some take a second or two) for the tests that read it.
const Evaluation &exponential_evaluation(std::size_t i) {
  static std::vector<Evaluation> done(exponential_cases().size());
  static std::vector<bool> ready(exponential_cases().size());
  if (!ready[i]) {
    const ExponentialCase &t = exponential_cases()[i];
    done[i] = evaluate(t.max, t.alpha, {}, {}, t.x, {row_of(t.c, t.x.size())});
    ready[i] = true;
  }
  return done[i];
}

double ulp(double v) { return std::nextafter(std::fabs(v), HUGE_VAL) - std::fabs(v); }

bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

::testing::AssertionResult same_extended(const ExtendedValue &a, const ExtendedValue &b) {
  if (same(a.value, b.value) && same(a.log_abs, b.log_abs) && same(a.sign, b.sign) &&
      same(a.error, b.error) && a.degree == b.degree && a.converged == b.converged)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "value " << a.value << " / " << b.value << ", log " << a.log_abs << " / "
         << b.log_abs << ", error " << a.error << " / " << b.error << ", degree " << a.degree
         << " / " << b.degree << ", converged " << a.converged << " / " << b.converged;
}

// Every case of the exponential table within 1e-13 of the exact truncated series: value
// where it is a normal double, log|value| everywhere (to 1e-13 plus the few last places a
// double of that size has), sign +1, and an error estimate that covers the actual error.
TEST(ExponentialSeries, ExtendedMatchesTheTruncatedSeries) {
  for (std::size_t i = 0; i < exponential_cases().size(); ++i) {
    const ExponentialCase &t = exponential_cases()[i];
    SCOPED_TRACE(t.name);
    const ExtendedValue &v = exponential_evaluation(i).ext[0];
    EXPECT_NEAR(v.log_abs, t.log_abs, 1e-13 + 4 * ulp(t.log_abs));
    EXPECT_EQ(v.sign, 1.0);
    EXPECT_EQ(v.degree, t.max);
    if (t.value != 0.0) {
      EXPECT_NEAR(v.value, t.value, 1e-13 * t.value);
      EXPECT_LE(std::fabs(v.value - t.value), 10 * v.error);
    } else {
      EXPECT_TRUE(v.value == 0.0 || std::isinf(v.value)) << v.value;
      EXPECT_EQ(v.value == 0.0, t.log_abs < 0);
    }
  }
}

// Where the standard evaluation is wrong it is flagged: capped, a pole or an underflowed
// prefactor (a coefficient underflow may prune only negligible terms, so that flag alone does
// not mean the value is wrong). Unflagged, it agrees with the extended value (they differ
// only in where the prefactor is applied).
TEST(ExponentialSeries, StandardIsFlaggedWhereItFails) {
  const std::uint8_t wrong = range_capped | range_pole | range_prefactor_underflow;
  for (std::size_t i = 0; i < exponential_cases().size(); ++i) {
    const ExponentialCase &t = exponential_cases()[i];
    SCOPED_TRACE(t.name);
    const Evaluation &e = exponential_evaluation(i);
    const bool standard_right =
        t.value != 0.0 && std::fabs(e.values[0] - t.value) <= 1e-13 * t.value;
    EXPECT_EQ((e.flags[0] & wrong) == 0, standard_right)
        << "flags " << int(e.flags[0]) << " standard " << e.values[0] << " true " << t.value;
    if (e.flags[0] == 0) {
      EXPECT_NEAR(e.values[0], e.ext[0].value, 1e-14 * t.value);
    }
  }
}

// The failing cases of the double evaluation and what each one meets.
TEST(RangeFlags, NameWhatLeftTheRange) {
  struct FlagCase {
    const char *name;
    int max;
    Row x, y, q;
    std::uint8_t must, may;
  };
  const std::uint8_t capped = range_capped, pole = range_pole, under = range_underflow,
                     pre = range_prefactor_underflow;
  const std::vector<FlagCase> cases = {
      {"capped table", 144, {30}, {5}, {}, capped, 0},
      {"two variables", 150, {30, 20}, {5, 5}, {}, capped, 0},
      {"capped x table", 167, {80}, {1}, {}, capped, 0},
      {"underflowed coefficients", 300, {60}, {1}, {}, under, capped},
      {"prefactor", 150, {373}, {100.0 / 373.0}, {}, pre, 0},
      {"pole at q = 0", 10, {1}, {1}, {0.0}, pole, capped},
      {"pole at q = 1/2, two variables", 10, {1, 2}, {1, 1}, {0.5}, pole, capped},
      {"in range", 30, {0.5, 0.3, 0.1}, {1, 2, 3}, {3.0}, 0, 0},
      {"in range, MAX 137", 137, {60}, {1}, {}, 0, 0},
  };
  for (const FlagCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Evaluation e = evaluate(c.max, 2.0, {}, c.q, c.x, {c.y});
    EXPECT_EQ(e.flags[0] & c.must, c.must) << int(e.flags[0]);
    EXPECT_EQ(e.flags[0] & ~(c.must | c.may), 0) << int(e.flags[0]);
  }
}

// A denominator pole gives NaN, never a finite number, in every field that carries a value.
TEST(ExtendedEvaluation, PolesGiveNaN) {
  struct PoleCase {
    Row x, y, q;
    double alpha;
  };
  for (const PoleCase &c : {PoleCase{{1}, {1}, {0.0}, 2.0}, PoleCase{{1, 2}, {1, 1}, {0.5}, 2.0},
                            PoleCase{{0.5, 0.4, 0.3}, {1, 2, 3}, {-2.0}, 1.0},
                            PoleCase{{1, 2}, {1, 1}, {}, 0.0}}) {
    const Evaluation e = evaluate(10, c.alpha, {}, c.q, c.x, {c.y});
    const ExtendedValue &v = e.ext[0];
    EXPECT_TRUE(std::isnan(v.value) && std::isnan(v.log_abs) && std::isnan(v.sign)) << v.value;
    EXPECT_FALSE(v.converged);
    EXPECT_NE(e.flags[0] & range_pole, 0);
  }
}

// Cancelling sums (negative rows): the actual error never exceeds 10 times the estimate, and
// the estimate is not vacuous (it leaves the digits that are really there).
TEST(ExtendedEvaluation, ErrorEstimateCoversCancellation) {
  struct CancelCase {
    int max;
    Row x;
    double c;
  };
  for (const CancelCase &t : {CancelCase{100, {10}, -1.0}, CancelCase{80, {6, 4}, -1.5},
                              CancelCase{150, {15}, -2.0}, CancelCase{60, {9, 6, 3}, -0.5},
                              CancelCase{40, {4}, -1.0}, CancelCase{60, {20, 10}, -0.5}}) {
    double s = 0;
    for (double v : t.x) s += v;
    SCOPED_TRACE(s * t.c);
    const Rows rows{row_of(t.c, t.x.size())};
    const Evaluation e = evaluate(t.max, 2.0, {}, {}, t.x, rows);
    // The row c 1_n by the recurrences with its own tables, as any other row.
    const Case series{"cancelling", t.max, 2.0, {}, {}, t.x, {}};
    RequestOf q(series, rows);
    ExtendedValue v{};
    int bound = 0;
    ASSERT_EQ(detail::tabled_without_digits(q.r, {}, &v, bound), detail::Status::ok);
    // The truncated series has converged here: its value is exp((c - 2) s) to far below the
    // rounding error.
    const double truth = std::exp((t.c - 2.0) * s);
    const double actual = std::fabs(v.value - truth);
    EXPECT_LE(actual, 10 * v.error) << v.value << " vs " << truth;
    EXPECT_LE(v.error, 1e4 * (actual + DBL_EPSILON * truth)) << v.value << " vs " << truth;
    // The evaluation's own entry (the one series of x times c^d, which rounds less): covered
    // by its estimate, which is that of the recurrences.
    const ExtendedValue &w = e.ext[0];
    EXPECT_LE(std::fabs(w.value - truth), 10 * w.error) << w.value << " vs " << truth;
    EXPECT_LE(w.error, 1e4 * (actual + DBL_EPSILON * truth)) << w.value << " vs " << truth;
  }
}

// With a tolerance the sum stops at the first degree whose tail estimate is below
// tol*|value|: the same bits as the plan truncated there, and a ceiling one lower does not
// converge. The value is then within the tolerance of the whole series. (The tolerances leave
// room for the rounding of the sums, which converged counts too: the series e^150 rounds by
// about 1e-13 of its value.)
TEST(AutomaticDegree, StopsAtTheFirstDegreeBelowTheTolerance) {
  struct TolCase {
    int ceiling;
    Row x;
    double c, tol;
  };
  for (const TolCase &t :
       {TolCase{100, {1.0}, 1.0, 1e-10}, TolCase{100, {0.5, 0.25}, 2.0, 1e-12},
        TolCase{60, {3.0, 1.0, 0.5}, 1.5, 1e-8}, TolCase{300, {30.0}, 5.0, 1e-12}}) {
    ExtendedOptions o;
    o.tol = t.tol;
    const Rows rows = {row_of(t.c, t.x.size())};
    const ExtendedValue v = evaluate(t.ceiling, 2.0, {}, {}, t.x, rows, o).ext[0];
    SCOPED_TRACE(v.degree);
    ASSERT_TRUE(v.converged);
    ASSERT_GT(v.degree, 0);
    ASSERT_LT(v.degree, t.ceiling);
    EXPECT_TRUE(same_extended(evaluate(v.degree, 2.0, {}, {}, t.x, rows, o).ext[0], v));
    const ExtendedValue below = evaluate(v.degree - 1, 2.0, {}, {}, t.x, rows, o).ext[0];
    EXPECT_FALSE(below.converged);
    EXPECT_EQ(below.degree, v.degree - 1);
    double s = 0;
    for (double e : t.x) s += e;
    const double whole = std::exp((t.c - 2.0) * s);
    EXPECT_LE(std::fabs(v.value - whole), 10 * t.tol * whole + 10 * v.error);
  }
  // A ceiling that is too low: the last degree, not converged.
  ExtendedOptions o;
  o.tol = 1e-15;
  const ExtendedValue v = evaluate(20, 2.0, {}, {}, {10.0}, {{3.0}}, o).ext[0];
  EXPECT_EQ(v.degree, 20);
  EXPECT_FALSE(v.converged);
}

// The fast (blocked) and reference paths of the flags and of the extended evaluation, on the
// differential cases (NaN, infinities, caps, pruning, poles) with extreme rows mixed in, on
// several threads: the same bits everywhere, and the checked values are evaluate's.
TEST(FastAgainstReference, FlagsAndExtendedValuesBitForBit) {
  for (const Case &c : differential_cases()) {
    SCOPED_TRACE(c.name);
    Rows rows = rows_for(c, 37, 11);
    const std::size_t n = c.x.size();
    rows[3] = Row(n, 1e150);
    rows[9] = Row(n, -40.0);
    rows[20] = Row(n, 1e-200);
    RequestOf q(c, rows);
    const SeriesPlan plan = plan_of(c.max, c.alpha, c.p, c.q, n);
    std::vector<double> coef(rows.size() * (static_cast<std::size_t>(c.max) + 1));
    std::vector<std::uint8_t> ref_flags(rows.size());
    ASSERT_EQ(detail::reference_checked_degree_sums(q.r, coef.data(), ref_flags.data()),
              detail::Status::ok);
    ASSERT_EQ(detail::reference_flag_cancellation(q.r, ref_flags.data()), detail::Status::ok);
    std::vector<ExtendedValue> ref(rows.size());
    for (double tol : {0.0, 1e-9}) {
      ExtendedOptions o;
      o.tol = tol;
      ASSERT_EQ(detail::reference_extended(q.r, o, ref.data()), detail::Status::ok);
      for (int threads : {1, 3}) {
        o.threads = threads;
        const Evaluation e = evaluate(c.max, c.alpha, c.p, c.q, c.x, rows, o);
        std::vector<double> plain(rows.size());
        ASSERT_EQ(plan.evaluate(c.x.data(), q.ptrs.data(), rows.size(), plain.data()),
                  Status::ok);
        EXPECT_TRUE(same_bits(plain, e.values, 1));
        for (std::size_t i = 0; i < rows.size(); ++i) {
          // A row of NaN input has no value and no range flag.
          EXPECT_EQ(e.flags[i], nan_input_row(c, rows[i]) ? 0 : ref_flags[i]) << "row " << i;
          EXPECT_TRUE(same_extended(e.ext[i], ref[i])) << "row " << i << " threads " << threads;
        }
      }
    }
  }
}

// A plan that records no operation sequence (its calls re-run the traversal) gives the same
// flags, values and extended values as a recorded one.
TEST(FastAgainstReference, UnrecordedPlanGivesTheSameBits) {
  const Case c{"mixed", 40, 2.0, {}, {}, {30.0, 0.5}, {}};
  Rows rows = random_rows(9, 2, 3);
  rows[2] = {1e9, 1e9};
  rows[5] = {-1.0, -0.5};
  const auto ptrs = pointers(rows);
  SeriesPlan recorded, streamed;
  PlanOptions o;
  o.record = false;
  ASSERT_EQ(recorded.build(c.max, c.alpha, nullptr, 0, nullptr, 0, 2), Status::ok);
  ASSERT_EQ(streamed.build(c.max, c.alpha, nullptr, 0, nullptr, 0, 2, o), Status::ok);
  ASSERT_FALSE(streamed.recorded());
  std::vector<double> v1(rows.size()), v2(rows.size());
  std::vector<std::uint8_t> f1(rows.size()), f2(rows.size());
  std::vector<ExtendedValue> e1(rows.size()), e2(rows.size());
  ASSERT_EQ(recorded.evaluate_checked(c.x.data(), ptrs.data(), rows.size(), v1.data(), f1.data()),
            Status::ok);
  ASSERT_EQ(streamed.evaluate_checked(c.x.data(), ptrs.data(), rows.size(), v2.data(), f2.data()),
            Status::ok);
  ASSERT_EQ(recorded.evaluate_extended(c.x.data(), ptrs.data(), rows.size(), e1.data()), Status::ok);
  ASSERT_EQ(streamed.evaluate_extended(c.x.data(), ptrs.data(), rows.size(), e2.data()), Status::ok);
  EXPECT_TRUE(same_bits(v1, v2, 1));
  EXPECT_NE(f1[2], 0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(f1[i], f2[i]) << i;
    EXPECT_TRUE(same_extended(e1[i], e2[i])) << i;
  }
}

// Rows that pass A finishes get the same bits when forced through pass B: pass B rounds as
// double wherever double stays in range.
TEST(ExtendedEvaluation, SecondPassGivesTheFirstPassBitsInRange) {
  const Case c{"in range", 25, 1.7, {1.2}, {2.5}, {0.9, 0.4, 1.3, 0.2}, {}};
  const Rows rows = random_rows(40, 4, 5, -1.0, 2.0);
  RequestOf q(c, rows);
  std::vector<ExtendedValue> first(rows.size()), second(rows.size());
  ASSERT_EQ(detail::reference_extended(q.r, {}, first.data()), detail::Status::ok);
  std::vector<std::size_t> all(rows.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const auto ctx = detail::make_extended_context(q.r, {}, 0, 0);
  ASSERT_EQ(detail::pass_b_rows(ctx, all.data(), all.size(), second.data(), 2),
            detail::Status::ok);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_TRUE(same_extended(first[i], second[i])) << "row " << i;
}

TEST(ExtendedEvaluation, RefusesBadOptionsAndArguments) {
  const SeriesPlan plan = plan_of(5, 2.0, {}, {}, 2);
  const Row x = {1, 2}, y = {1, 1};
  const double *rows[1] = {y.data()};
  ExtendedValue v{};
  for (double tol : {-1.0, std::nan(""), HUGE_VAL}) {
    ExtendedOptions o;
    o.tol = tol;
    EXPECT_EQ(plan.evaluate_extended(x.data(), rows, 1, &v, o), Status::bad_argument) << tol;
  }
  ExtendedOptions digits;
  digits.digits = 12;
  EXPECT_EQ(plan.evaluate_extended(x.data(), rows, 1, &v, digits), Status::ok);
  digits.digits = 16; // more than a double carries
  EXPECT_EQ(plan.evaluate_extended(x.data(), rows, 1, &v, digits), Status::bad_argument);
  EXPECT_EQ(plan.evaluate_extended(x.data(), rows, 1, nullptr), Status::bad_argument);
  EXPECT_EQ(plan.evaluate_extended(nullptr, rows, 1, &v), Status::bad_argument);
  double value = 0;
  EXPECT_EQ(plan.evaluate_checked(x.data(), rows, 1, nullptr, nullptr), Status::bad_argument);
  EXPECT_EQ(plan.evaluate_checked(x.data(), rows, 1, &value, nullptr), Status::ok);
  const SeriesPlan empty;
  EXPECT_EQ(empty.evaluate_extended(x.data(), rows, 1, &v), Status::bad_argument);
  EXPECT_EQ(empty.evaluate_checked(x.data(), rows, 1, &value, nullptr), Status::bad_argument);
  EXPECT_EQ(plan.evaluate_extended(x.data(), rows, 0, &v), Status::ok);
}

// Scaled rounds as double does, bit for bit, wherever double stays in range, and keeps the
// significand where double under- or overflows.
TEST(Scaled, RoundsAsDoubleInRangeAndKeepsGoingBeyond) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> mant(-2.0, 2.0);
  std::uniform_int_distribution<int> ex(-400, 400);
  for (int k = 0; k < 20000; ++k) {
    const double a = std::ldexp(mant(gen), ex(gen)), b = std::ldexp(mant(gen), ex(gen));
    const detail::Scaled A(a), B(b);
    EXPECT_TRUE(same((A * B).to_double(), a * b)) << a << " " << b;
    EXPECT_TRUE(same((A / B).to_double(), a / b)) << a << " " << b;
    EXPECT_TRUE(same((A + B).to_double(), a + b)) << a << " " << b;
    EXPECT_TRUE(same((A - B).to_double(), a - b)) << a << " " << b;
  }
  // 2^1000 * 3 * 2^1000 / 2^2001 = 1.5 exactly; a sum that double would overflow.
  const detail::Scaled big(0x1p1000);
  EXPECT_EQ((big * detail::Scaled(3.0) * big / detail::Scaled(0x1p1000) / big).to_double(), 3.0);
  EXPECT_EQ((big * big + big * big).exponent(), 2001);
  EXPECT_NEAR((big * big).log_abs(), 2000 * std::log(2.0), 1e-12);
  EXPECT_EQ(detail::Scaled(DBL_TRUE_MIN).exponent(), -1074);
  // e^y beyond the range of double: log exact to the last places, value as exp where exp
  // is representable.
  for (double y : {-745.5, -1500.25, 800.0, -1e6 - 0.5, 3000.75}) {
    const detail::Scaled e = detail::exp_scaled(y);
    EXPECT_NEAR(e.log_abs(), y, 4 * ulp(y)) << y;
  }
  EXPECT_EQ(detail::exp_scaled(-700.0).to_double(), std::exp(-700.0));
  EXPECT_EQ(detail::exp_scaled(-720.0).to_double(), std::exp(-720.0));
}

} // namespace
} // namespace srx::test
