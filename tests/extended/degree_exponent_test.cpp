// The double pass whose degrees carry binary exponents of their own (pfq of X = c 1_n, and its
// curves): past degree ~170 the coefficients fall below the double range (like 1/|k|!) while
// the terms do not, so without the exponents the rows went to the pass over Scaled. Where the
// pass reports its rows exact, their degree sums must be those over Scaled bit for bit; the
// values must lie within their error estimate of the series in 1024-bit arithmetic; and the
// automatic degree must keep giving the evaluation at the degree it stops at.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <serix/serix_extended.hpp>

#include "detail/numbers/scaled.h"
#include "detail/range/extended.h"
#include "detail/range/pfq.h"
#include "detail/range/precision.h"
#include "extended_equality.h"
#include "fast/differential.h"

namespace srx::test {
namespace {

using detail::Scaled;

// The bit comparison of doubles beside the one of Scaled values below.
using srx::test::same;

bool same(Scaled a, Scaled b) {
  return same(a.significand(), b.significand()) && a.exponent() == b.exponent();
}

// One series pFq(p; q; c 1_n) at several c, to MAX.
struct ScalarSeries {
  std::string name;
  int max;
  double alpha;
  Row p, q;
  int n;
  Row c;             // the multiples of the identity, one row each
  bool beyond_double; // the plain double pass refuses these rows (its coefficients underflow)
  SeriesDefinition at(int degree) const {
    return {degree, alpha, p.data(), static_cast<int>(p.size()), q.data(),
            static_cast<int>(q.size()), n};
  }
};

const std::vector<ScalarSeries> &scalar_series() {
  static const std::vector<ScalarSeries> all = {
      // The white Wishart series (Kummer form), far out: coefficients near 2^-2000.
      {"white Wishart, three variables", 300, 2.0, {2.0}, {7.0}, 3, {45.5, 20.0, 0.75}, true},
      {"one variable, 1F1", 420, 1.3, {0.5}, {1.5}, 1, {200.0, -3.0}, true},
      {"two variables, 0F0 beyond double", 380, 2.0, {}, {}, 2, {150.0, 1e-3}, true},
      // Inside the double range: the plain pass finishes these, and both must agree.
      {"alpha 0.6, 2F1", 45, 0.6, {1.5, -0.4}, {2.5}, 4, {-0.3, 0.2, 0.0}, false},
      // Huge and tiny scales: the powers c^k leave the range of a double, the terms with them.
      {"scales beyond double", 12, 2.0, {1.0}, {3.0}, 3, {1e300, -1e-300}, true},
      // A terminating series: no partition reaches the degrees past 2n.
      {"terminating, p = -2", 12, 2.0, {-2.0}, {1.5}, 2, {-0.7, 3.0}, false},
  };
  return all;
}

struct Sums {
  std::vector<Scaled> coef, mag;
  std::vector<std::uint8_t> exact;
};

detail::Request request_of(const ScalarSeries &s, std::vector<Row> &rows,
                           std::vector<const double *> &ptrs, const Row &ones) {
  for (double c : s.c) rows.push_back(Row(static_cast<std::size_t>(s.n), c));
  for (const Row &r : rows) ptrs.push_back(r.data());
  return detail::make_request(s.max, s.alpha, s.p, s.q, ones.data(), s.n, ptrs.data(), rows.size());
}

TEST(DegreeExponents, ExactRowsHaveTheSumsOverScaledBitForBit) {
  for (const ScalarSeries &s : scalar_series()) {
    SCOPED_TRACE(s.name);
    std::vector<Row> rows;
    std::vector<const double *> ptrs;
    const Row ones(static_cast<std::size_t>(s.n), 1.0);
    const detail::Request r = request_of(s, rows, ptrs, ones);
    const std::size_t stride = static_cast<std::size_t>(s.max) + 1, count = rows.size() * stride;
    Sums by_degree{std::vector<Scaled>(count), std::vector<Scaled>(count),
                   std::vector<std::uint8_t>(rows.size())};
    int bound = 0;
    ASSERT_EQ(detail::pfq_scalar_sums(r, by_degree.coef.data(), by_degree.mag.data(),
                                      by_degree.exact.data(), bound),
              Status::ok);
    std::vector<Scaled> coef(count), mag(count);
    int pole = 0;
    ASSERT_EQ(detail::pfq_scaled_sums(r, coef.data(), mag.data(), pole), Status::ok);
    // The plain double pass, for what it makes of the same rows.
    std::vector<double> dcoef(count), dmag(count);
    std::vector<std::uint8_t> flags(rows.size());
    int plain_bound = 0;
    ASSERT_EQ(detail::pfq_pass_a(r, {dcoef.data(), dmag.data(), flags.data()}, plain_bound),
              Status::ok);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(by_degree.exact[i], 1) << "row " << i;
      EXPECT_EQ(flags[i] != 0, s.beyond_double) << "row " << i;
      for (std::size_t k = 0; k < stride; ++k) {
        const std::size_t at = i * stride + k;
        EXPECT_TRUE(same(by_degree.coef[at], coef[at]) && same(by_degree.mag[at], mag[at]))
            << "row " << i << " degree " << k << ": " << by_degree.coef[at].log_abs() << " vs "
            << coef[at].log_abs();
      }
    }
  }
}

// What the exponents cannot keep exact is reported so: a pole of the coefficients, an X that is
// not a multiple of the identity.
TEST(DegreeExponents, RowsOutsideItsReachAreNotExact) {
  const Row p{1.0}, q{-2.0}, ones(3, 1.0);
  const Row scalar(3, 0.5), general{0.5, 0.25, 0.125}, regular{3.0};
  const double *rows[2] = {scalar.data(), general.data()};
  const detail::Request pole = detail::make_request(10, 2.0, p, q, ones.data(), 3, rows, 1);
  const detail::Request mixed = detail::make_request(10, 2.0, p, regular, ones.data(), 3, rows, 2);
  for (const detail::Request &r : {pole, mixed}) {
    const std::size_t count = static_cast<std::size_t>(r.nrows) * 11;
    std::vector<Scaled> coef(count), mag(count);
    std::vector<std::uint8_t> exact(static_cast<std::size_t>(r.nrows));
    int bound = 0;
    ASSERT_EQ(detail::pfq_scalar_sums(r, coef.data(), mag.data(), exact.data(), bound), Status::ok);
    EXPECT_EQ(exact[0], r.q[0] < 0 ? 0 : 1);
    if (r.nrows > 1) {
      EXPECT_EQ(exact[1], 0);
    }
  }
}

// pFq(p; q; c 1_n) is the two-argument series at (1_n, c 1_n) without its prefactor e^(-2n):
// the value at 1024 bits, as a log and a sign.
struct Wide {
  double log_abs, sign;
};
Wide wide_pfq(const ScalarSeries &s, int max, double c) {
  const Row ones(static_cast<std::size_t>(s.n), 1.0), row(static_cast<std::size_t>(s.n), c);
  const double *rows[1] = {row.data()};
  const detail::Request r = detail::make_request(max, s.alpha, s.p, s.q, ones.data(), s.n, rows, 1);
  ExtendedOptions o;
  o.digits = 15;
  ExtendedValue v{};
  EXPECT_EQ(detail::evaluate_at_tier(r, 4, o, v), Status::ok);
  return {v.log_abs + 2.0 * s.n, v.sign};
}

// Each value within its reported error of the series at 1024 bits, at a fixed degree (the same
// truncated series: rounding only) and with a tolerance (against the series well past its stop:
// rounding and tail). Relative distances on the logarithm, as the values leave the double range.
TEST(DegreeExponents, ValuesWithinTheirErrorOfTheSeriesAt1024Bits) {
  // Few variables, so that the series at 1024 bits (with tables for c 1_n) stays quick; MAX past
  // the degree each stops at with the tolerance.
  const std::vector<ScalarSeries> series = {
      {"one variable, 1F1", 420, 1.3, {0.5}, {1.5}, 1, {200.0, -3.0}, true},
      {"two variables, 0F0", 200, 2.0, {}, {}, 2, {50.0}, true},
      {"white Wishart, two variables", 220, 2.0, {1.5}, {6.5}, 2, {55.0, 4.0}, true},
      {"alpha 0.6, 2F1", 34, 0.6, {1.5, -0.4}, {2.5}, 3, {-0.06, 0.04}, false},
  };
  for (const ScalarSeries &s : series) {
    SCOPED_TRACE(s.name);
    for (double c : s.c) {
      const Row x(static_cast<std::size_t>(s.n), c);
      const double *xs[1] = {x.data()};
      const Wide ref = wide_pfq(s, s.max, c);
      for (double tol : {0.0, 1e-14}) {
        ExtendedOptions o;
        o.tol = tol;
        ExtendedValue v{};
        ASSERT_EQ(pfq(s.at(s.max), xs, 1, &v, o), Status::ok);
        if (tol > 0.0) {
          // MAX lies past the stop, so that the reference holds the tail beyond it.
          EXPECT_LT(v.degree, s.max) << "c " << c;
        }
        const double actual = std::fabs(std::expm1(v.log_abs - ref.log_abs));
        const double estimate = std::exp(v.log_error - v.log_abs);
        EXPECT_EQ(v.sign, ref.sign) << "c " << c << " tol " << tol;
        EXPECT_LE(actual, estimate + 4e-16 * (1.0 + std::fabs(ref.log_abs)))
            << "c " << c << " tol " << tol << " degree " << v.degree;
      }
    }
  }
}

// With a tolerance, the value at the degree d a scalar X stops at is bit for bit the evaluation
// with MAX = d (the same tolerance), for pfq and for a point of a curve.
TEST(DegreeExponents, AutomaticDegreeIsTheEvaluationAtItsDegree) {
  for (const ScalarSeries &s : scalar_series()) {
    SCOPED_TRACE(s.name);
    for (double c : s.c) {
      if (std::fabs(c) > 1e3) continue; // its terms grow for ~1e300 degrees: no degree to reach
      const Row x(static_cast<std::size_t>(s.n), c);
      const double *xs[1] = {x.data()};
      ExtendedOptions o;
      o.tol = 1e-13;
      for (int ceiling : {unbounded_degree, s.max}) {
        ExtendedValue automatic{}, fixed{};
        ASSERT_EQ(pfq(s.at(ceiling), xs, 1, &automatic, o), Status::ok);
        ASSERT_EQ(pfq(s.at(automatic.degree), xs, 1, &fixed, o), Status::ok);
        EXPECT_TRUE(same_entry(automatic, fixed)) << "c " << c << " ceiling " << ceiling;
      }
      if (!(c > 0.0)) continue;
      // The curve of one point at t = 1 against the curve at its own degree.
      const Row unit(static_cast<std::size_t>(s.n), 1.0);
      const double t[2] = {0.5 * c, c};
      ExtendedValue curve[2], own{};
      ASSERT_EQ(pfq_curve(s.at(unbounded_degree), unit.data(), t, 2, curve, o), Status::ok);
      ASSERT_EQ(pfq_curve(s.at(curve[1].degree), unit.data(), t + 1, 1, &own, o), Status::ok);
      EXPECT_TRUE(same_entry(curve[1], own)) << "curve at " << c;
    }
  }
}

} // namespace
} // namespace srx::test

namespace srx::test {
namespace {

// Terms that fall below the double range while the sum does not (a tiny c): the exponents keep
// them, and the automatic degree, probing in plain double, must give the very entry of MAX = its
// degree (the error estimate included), with the tolerance and without it. (A 2F0 diverges: its
// tail, and so its error, is unknown at every degree, whatever the double pass makes of it.)
TEST(DegreeExponents, TinyScaleGivesTheEntryOfItsDegree) {
  struct Case {
    std::string name;
    double alpha;
    Row p;
    int n;
    double c;
    double tol;
  };
  const std::vector<Case> cases = {
      {"2F0, the degree-2 term near 1e-380", 2.0, {2.0, 0.5}, 1, -9.995e-191, 1e-4},
      {"1F0, three variables", 1.0, {1.5}, 3, 3e-170, 1e-10},
      {"2F0, subnormal c", 2.0, {2.0, 0.5}, 2, -4e-310, 1e-8},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const Row x(static_cast<std::size_t>(k.n), k.c);
    const double *xs[1] = {x.data()};
    const auto at = [&](int degree) {
      return SeriesDefinition{degree, k.alpha, k.p.data(), static_cast<int>(k.p.size()),
                              nullptr, 0, k.n};
    };
    for (int threads : {1, 2}) {
      ExtendedOptions o;
      o.tol = k.tol;
      o.threads = threads;
      ExtendedValue automatic{};
      ASSERT_EQ(pfq(at(6), xs, 1, &automatic, o), Status::ok);
      for (double tol : {k.tol, 0.0}) {
        ExtendedOptions fixed_options = o;
        fixed_options.tol = tol;
        ExtendedValue fixed{};
        ASSERT_EQ(pfq(at(automatic.degree), xs, 1, &fixed, fixed_options), Status::ok);
        EXPECT_TRUE(same(automatic.value, fixed.value) && same(automatic.error, fixed.error) &&
                    same(automatic.log_abs, fixed.log_abs) && automatic.degree == fixed.degree)
            << "tol " << tol << ": value " << automatic.value << " / " << fixed.value
            << ", error " << automatic.error << " / " << fixed.error;
      }
    }
  }
}

} // namespace
} // namespace srx::test
