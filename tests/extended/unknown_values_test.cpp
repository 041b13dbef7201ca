// Extended entries where the value cannot be known, or where the automatic degree has no room
// to grow: a prefactor exp(-2 sum x) beyond the range of the binary exponent gives a value of
// 0 or infinity whose error is unknown (never converged), on every way a row is finished; a
// NaN among p or q gives NaN on every path, the rows c 1_n with a tolerance included; and a
// tolerance with a ceiling of 0 returns the entry of degree 0; alpha so small that alpha kappa_j
// vanishes beside j in double (1e-200) still gives the series' value, not a false pole, the rows
// c 1_n (which follow the one series of x) included.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "detail/range/extended.h"
#include "detail/range/precision.h"
#include "detail/series/request.h"
#include "extended_equality.h"
#include "support/serix_test_support.h"
#include <serix/serix_extended.hpp>
#include <serix/serix_plan.hpp>

namespace srx::test {
namespace {

struct Entry {
  const char *label;
  int max;
  double alpha;
  Row p, q, x, y;
  double tol;
  int digits;
};

SeriesDefinition definition_of(const Entry &e) {
  return {e.max, e.alpha, e.p.data(), static_cast<int>(e.p.size()), e.q.data(),
          static_cast<int>(e.q.size()), static_cast<int>(e.x.size())};
}

ExtendedValue extended_of(const Entry &e) {
  const double *rows[1] = {e.y.data()};
  ExtendedOptions o;
  o.tol = e.tol;
  o.digits = e.digits;
  ExtendedValue v{};
  EXPECT_EQ(evaluate_extended(definition_of(e), e.x.data(), rows, 1, &v, o), Status::ok);
  return v;
}

// exp(2e300) and exp(-1.4e278) leave the exponent's range: the value is infinite or 0, and
// nothing is known of its error. Rows c 1_n (the zero row among them, whose series is exactly
// 1) and rows on their tables, with and without a tolerance or a digit request.
TEST(UnknownValues, APrefactorBeyondTheExponentsRangeIsNeverConverged) {
  const Entry cases[] = {
      {"zero_row_huge_prefactor", 9, 2.0, {}, {}, {-1e300, 4.0625, -7.5, -5e-34}, {0, 0, 0, 0}, 0, 0},
      {"zero_row_with_tol", 9, 2.0, {}, {}, {-1e300, 4.0625, -7.5, -5e-34}, {0, 0, 0, 0}, 1e-8, 0},
      {"tabled_row_huge_prefactor", 6, 2.0, {1.5}, {2.5}, {-1e300, 2.0}, {0.5, -0.25}, 0, 0},
      {"tabled_row_with_digits", 6, 2.0, {1.5}, {2.5}, {-1e300, 2.0}, {0.5, -0.25}, 0, 10},
      {"vanishing_prefactor", 2, 1.0, {}, {}, {6.9244620615731299e277}, {3.5}, 1e-4, 0},
      {"vanishing_prefactor_tabled", 5, 1.0, {0.5}, {}, {7e277, 1.0}, {3.5, 1.0}, 0, 0},
  };
  for (const Entry &e : cases) {
    SCOPED_TRACE(e.label);
    const ExtendedValue v = extended_of(e);
    EXPECT_FALSE(v.converged);
    EXPECT_FALSE(v.rounding_limited);
    EXPECT_TRUE(v.value == 0.0 || std::isinf(v.value) || std::isnan(v.value)) << v.value;
    EXPECT_FALSE(v.log_error < HUGE_VAL) << v.log_error;

    // The plan's evaluation of the same row says the same.
    if (e.tol == 0.0) {
      SeriesPlan plan;
      ASSERT_EQ(plan.build(e.max, e.alpha, e.p.data(), static_cast<int>(e.p.size()), e.q.data(),
                           static_cast<int>(e.q.size()), static_cast<int>(e.x.size())),
                Status::ok);
      const double *rows[1] = {e.y.data()};
      ExtendedOptions o;
      o.digits = e.digits;
      ExtendedValue w{};
      ASSERT_EQ(plan.evaluate_extended(e.x.data(), rows, 1, &w, o), Status::ok);
      EXPECT_FALSE(w.converged);
      EXPECT_FALSE(w.log_error < HUGE_VAL) << w.log_error;
    }
  }
  // Along a curve the prefactor exp(-2 t sum x) leaves the range at the large t only.
  const Row x = {-7e304}, y = {8e-318};
  const double *rows[1] = {y.data()};
  const double t[2] = {1e-300, 8.0};
  ExtendedValue out[2];
  const SeriesDefinition s{10, 2.0, nullptr, 0, nullptr, 0, 1};
  ASSERT_EQ(evaluate_extended_curve(s, x.data(), rows, 1, t, 2, out), Status::ok);
  EXPECT_TRUE(out[0].converged);
  EXPECT_FALSE(out[1].converged);
  EXPECT_FALSE(out[1].log_error < HUGE_VAL);
}

// A NaN parameter leaves no value, whatever else the row is: with a tolerance, the rows c 1_n
// (no tables of their own) took their entry from the series of x and came back finite.
TEST(UnknownValues, ANanParameterGivesNanOnEveryPath) {
  const double nan = std::nan("");
  const Entry cases[] = {
      {"scalar_row_tol", 0, 2.0, {nan}, {0.0}, {-1e300}, {-7.5}, 1e-8, 0},
      {"scalar_row_tol_degree_6", 6, 2.0, {nan}, {1.5}, {0.5, 0.25}, {2.0, 2.0}, 1e-8, 0},
      {"scalar_row_denominator", 6, 1.0, {1.0}, {nan}, {0.5}, {3.0}, 1e-10, 0},
      {"scalar_row_plain", 6, 2.0, {nan}, {1.5}, {0.5, 0.25}, {2.0, 2.0}, 0, 0},
      {"tabled_row_tol", 6, 2.0, {nan}, {1.5}, {0.5, 0.25}, {2.0, 1.0}, 1e-8, 0},
      {"scalar_row_tol_digits", 6, 2.0, {nan}, {1.5}, {0.5, 0.25}, {2.0, 2.0}, 1e-8, 10},
  };
  for (const Entry &e : cases) {
    SCOPED_TRACE(e.label);
    const ExtendedValue v = extended_of(e);
    EXPECT_TRUE(std::isnan(v.value) && std::isnan(v.log_abs) && std::isnan(v.sign) &&
                std::isnan(v.error))
        << v.value << " " << v.error;
    EXPECT_FALSE(v.converged);
  }
}

// With a ceiling of 0 the automatic degree has nowhere to grow: rows that the double pass
// cannot finish (a subnormal entry) take the entry of degree 0, as without a tolerance.
TEST(UnknownValues, ACeilingOfZeroStopsAtDegreeZero) {
  const Row x = {-7.5, -7.5, -7.4375, -7.5};
  const Rows ys = {{-7.0625, -7.0625, -7.0625, -7.0625},
                   {3.63943580678918e-310, -7.5, -7.5, -7.5},
                   {-7.5, -7.5, -7.5, -7.5}};
  std::vector<const double *> rows;
  for (const Row &y : ys) rows.push_back(y.data());
  const SeriesDefinition s{0, 10.0, nullptr, 0, nullptr, 0, 4};
  for (const double tol : {1e-4, 1e-13}) {
    SCOPED_TRACE(tol);
    ExtendedOptions o;
    o.tol = tol;
    std::vector<ExtendedValue> got(ys.size()), fixed(ys.size());
    ASSERT_EQ(evaluate_extended(s, x.data(), rows.data(), rows.size(), got.data(), o), Status::ok);
    ASSERT_EQ(evaluate_extended(s, x.data(), rows.data(), rows.size(), fixed.data()), Status::ok);
    for (std::size_t i = 0; i < ys.size(); ++i) {
      EXPECT_EQ(got[i].degree, 0);
      EXPECT_EQ(got[i].value, fixed[i].value);
      EXPECT_EQ(got[i].error, fixed[i].error);
    }
  }
}

// alpha = 1e-200: in double, kt_j = alpha kappa_j - j loses alpha kappa_j, factors that are
// alpha times a whole number come out 0 and the row reads as a pole. The extended entries
// (with and without a tolerance or digit request, one and two arguments) give the value of the
// series at 1024 bits; the standard evaluation keeps its value and flags it.
TEST(UnknownValues, AlphaThatVanishesBesideWholeNumbersStillHasAValue) {
  const double alpha = 1e-200;
  const Row p = {1.5}, q = {2.5};
  const Rows xs = {{0.75, 0.125, 0.5}, {0.5, 0.25, 0.125}};
  const Row y = {0.5, 0.3, 0.25};
  const double *rows[1] = {y.data()};
  for (const Row &x : xs) {
    const detail::Request r = detail::make_request(6, alpha, p, q, x.data(), 3, rows, 1);
    ExtendedValue wide{};
    ASSERT_EQ(detail::evaluate_at_tier(r, detail::precision_tier_count - 1, ExtendedOptions{}, wide),
              Status::ok);
    ASSERT_TRUE(std::isfinite(wide.value));
    const SeriesDefinition s{6, alpha, p.data(), 1, q.data(), 1, 3};
    for (const double tol : {0.0, 1e-10}) {
      for (const int digits : {0, 15}) {
        SCOPED_TRACE(testing::Message() << "tol " << tol << " digits " << digits);
        ExtendedOptions o;
        o.tol = tol;
        o.digits = digits;
        ExtendedValue v{};
        ASSERT_EQ(evaluate_extended(s, x.data(), rows, 1, &v, o), Status::ok);
        ASSERT_TRUE(std::isfinite(v.value)) << v.value;
        if (v.degree == wide.degree) {
          EXPECT_NEAR(v.value, wide.value, 1e-14 * std::fabs(wide.value));
        }
      }
    }
    // The one-argument series at X = x, against its own 1024-bit value.
    const Row ones(3, 1.0);
    const double *X[1] = {x.data()};
    const detail::Request one = detail::make_request(6, alpha, p, q, ones.data(), 3, X, 1);
    ExtendedValue wide_one{};
    ASSERT_EQ(detail::evaluate_at_tier(one, detail::precision_tier_count - 1, ExtendedOptions{},
                                       wide_one, detail::Prefactor::none),
              Status::ok);
    ExtendedValue v{};
    ASSERT_EQ(pfq(s, X, 1, &v), Status::ok);
    EXPECT_NEAR(v.value, wide_one.value, 1e-14 * std::fabs(wide_one.value));

    // The standard evaluation keeps its value, and says it lost its digits.
    SeriesPlan plan;
    ASSERT_EQ(plan.build(6, alpha, p.data(), 1, q.data(), 1, 3), Status::ok);
    double value = 0.0;
    std::uint8_t flags = 0;
    ASSERT_EQ(plan.evaluate_checked(x.data(), rows, 1, &value, &flags), Status::ok);
    EXPECT_NE(flags & range_cancellation, 0);
  }
}

// The rows c 1_n follow the one-argument series of x, whose factors vanish alike at such alpha.
// Each way of evaluating them gives the reference's entry, bit for bit, and a finite value:
// the plan with the rows alone and beside a row on its own tables, and the free function, at a
// fixed and at the automatic degree.
TEST(UnknownValues, RowsOfEqualEntriesAtAlphaThatVanishesKeepTheirValue) {
  struct Case {
    const char *label;
    int max;
    double alpha;
    Row p, q, x;
    double c;
  };
  const std::vector<Case> cases = {
      {"negative x, tiny p", 2, 4.33e-299, {8.26e-317}, {}, Row(5, -7.5), -7.5},
      {"1F1, mixed x", 6, 1e-200, {1.5}, {2.5}, {0.75, 0.125, 0.5}, 0.5},
      {"huge alpha", 5, 1e200, {1.5}, {2.5}, {0.75, 0.125, 0.5}, -0.25},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.label);
    const int n = static_cast<int>(k.x.size());
    const Row c(k.x.size(), k.c);
    Row other = c;
    other[0] = k.c + 0.125;
    const double *rows[2] = {c.data(), other.data()};
    const detail::Request r = detail::make_request(k.max, k.alpha, k.p, k.q, k.x.data(), n, rows, 2);
    std::vector<ExtendedValue> ref(2);
    ASSERT_EQ(detail::reference_extended(r, ExtendedOptions{}, ref.data()), Status::ok);
    ASSERT_TRUE(std::isfinite(ref[0].value)) << ref[0].value;
    const SeriesDefinition s{k.max, k.alpha, k.p.data(), static_cast<int>(k.p.size()),
                             k.q.data(), static_cast<int>(k.q.size()), n};
    SeriesPlan plan;
    ASSERT_EQ(plan.build(k.max, k.alpha, k.p.data(), s.np, k.q.data(), s.nq, n), Status::ok);
    for (const std::size_t nrows : {std::size_t{1}, std::size_t{2}}) {
      SCOPED_TRACE(testing::Message() << nrows << " rows");
      std::vector<ExtendedValue> v(nrows), w(nrows);
      ASSERT_EQ(plan.evaluate_extended(k.x.data(), rows, nrows, v.data()), Status::ok);
      ASSERT_EQ(evaluate_extended(s, k.x.data(), rows, nrows, w.data()), Status::ok);
      for (std::size_t i = 0; i < nrows; ++i) {
        EXPECT_TRUE(same_entry(v[i], ref[i])) << "row " << i;
        EXPECT_TRUE(same_entry(w[i], ref[i])) << "row " << i;
      }
    }
    // The automatic degree, on every path, as the reference's.
    ExtendedOptions o;
    o.tol = 1e-12;
    std::vector<ExtendedValue> auto_ref(2), a(2), b(2);
    ASSERT_EQ(detail::reference_extended(r, o, auto_ref.data()), Status::ok);
    ASSERT_TRUE(std::isfinite(auto_ref[0].value)) << auto_ref[0].value;
    ASSERT_EQ(plan.evaluate_extended(k.x.data(), rows, 2, a.data(), o), Status::ok);
    ASSERT_EQ(evaluate_extended(s, k.x.data(), rows, 2, b.data(), o), Status::ok);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_TRUE(same_entry(a[i], auto_ref[i])) << "row " << i;
      EXPECT_TRUE(same_entry(b[i], auto_ref[i])) << "row " << i;
    }
  }
}

// The curves at such alpha: each point has the value of the series at its own arguments (to
// rounding, as the curves agree with the entries), not a false pole: the one-argument curve of
// X against the 1024-bit series at t X, the two-argument curve of x and a row against the
// 1024-bit series at (t x, row), rows c 1_n and others.
TEST(UnknownValues, CurvesAtAlphaThatVanishesKeepTheirValue) {
  const Row p = {1.5}, q = {2.5};
  const Row x = {0.75, 0.125, 0.5};
  const Row ones(3, 1.0);
  const Rows ys = {{0.5, 0.3, 0.25}, Row(3, 0.5)};
  const std::vector<double> scale = {0.5, 1.0, 2.0};
  const int top = detail::precision_tier_count - 1;
  for (const double alpha : {1e-200, 1e200}) {
    const SeriesDefinition s{6, alpha, p.data(), 1, q.data(), 1, 3};
    for (const Row &y : ys) {
      SCOPED_TRACE(testing::Message() << "alpha " << alpha << " y " << y[0] << ", " << y[1]);
      std::vector<ExtendedValue> one(scale.size()), two(scale.size());
      ASSERT_EQ(pfq_curve(s, y.data(), scale.data(), scale.size(), one.data()), Status::ok);
      const double *rows[1] = {y.data()};
      ASSERT_EQ(evaluate_extended_curve(s, x.data(), rows, 1, scale.data(), scale.size(), two.data()),
                Status::ok);
      for (std::size_t j = 0; j < scale.size(); ++j) {
        SCOPED_TRACE(testing::Message() << "t " << scale[j]);
        Row tx = x, ty = y;
        for (double &e : tx) e *= scale[j];
        for (double &e : ty) e *= scale[j];
        const double *X[1] = {ty.data()};
        ExtendedValue wide_one{}, wide_two{};
        ASSERT_EQ(detail::evaluate_at_tier(detail::make_request(6, alpha, p, q, ones.data(), 3, X, 1),
                                           top, ExtendedOptions{}, wide_one, detail::Prefactor::none),
                  Status::ok);
        ASSERT_EQ(detail::evaluate_at_tier(detail::make_request(6, alpha, p, q, tx.data(), 3, rows, 1),
                                           top, ExtendedOptions{}, wide_two),
                  Status::ok);
        ASSERT_TRUE(std::isfinite(wide_one.value) && std::isfinite(wide_two.value));
        EXPECT_NEAR(one[j].value, wide_one.value, 1e-13 * std::fabs(wide_one.value));
        EXPECT_NEAR(two[j].value, wide_two.value, 1e-13 * std::fabs(wide_two.value));
      }
    }
  }
}

// The one-argument series at X = c 1_n where alpha absorbs its parts: Q_k(1^n) loses them to
// a finite wrong value (not a pole), so pfq must not take the shortcut for such rows. Each
// entry, at a fixed and at the automatic degree, against the 1024-bit series at its degree.
TEST(UnknownValues, PfqOfAMultipleOfTheIdentityAtAlphaThatVanishes) {
  const Row p = {1.5}, q = {2.5};
  const Row ones(3, 1.0);
  const Rows xs = {Row(3, 0.5), Row(3, -2.0)};
  const int top = detail::precision_tier_count - 1;
  for (const double alpha : {1e16, 1e200, 1e-200}) {
    const SeriesDefinition s{6, alpha, p.data(), 1, q.data(), 1, 3};
    for (const Row &X : xs) {
      for (const double tol : {0.0, 1e-12}) {
        SCOPED_TRACE(testing::Message() << "alpha " << alpha << " c " << X[0] << " tol " << tol);
        const double *rows[1] = {X.data()};
        ExtendedOptions o;
        o.tol = tol;
        ExtendedValue v{};
        ASSERT_EQ(pfq(s, rows, 1, &v, o), Status::ok);
        ASSERT_GE(v.degree, 0);
        ExtendedValue wide{};
        ASSERT_EQ(detail::evaluate_at_tier(
                      detail::make_request(v.degree, alpha, p, q, ones.data(), 3, rows, 1), top,
                      ExtendedOptions{}, wide, detail::Prefactor::none),
                  Status::ok);
        ASSERT_TRUE(std::isfinite(wide.value));
        EXPECT_NEAR(v.value, wide.value, 1e-13 * std::fabs(wide.value));
      }
    }
  }
}

} // namespace
} // namespace srx::test
