// pFq of one matrix argument: the scalar series for one variable (references by mpmath at 40
// digits), Kummer's relation for three variables, the two-argument series at a row of ones,
// the closed form of a scalar argument against the tables, and the automatic degree.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "extended_equality.h"
#include "support/serix_test_support.h"
#include <serix/serix_extended.hpp>

namespace srx::test {
namespace {

struct Series {
  Row p, q;
  double alpha = 2.0;
  int n = 1;
  SeriesDefinition at(int max) const {
    return {max, alpha, p.data(), static_cast<int>(p.size()), q.data(), static_cast<int>(q.size()), n};
  }
};

std::vector<ExtendedValue> pfq_of(const Series &s, int max, const Rows &xs, double tol = 0.0,
                                  int digits = 0, int threads = 1) {
  std::vector<const double *> ptrs;
  for (const Row &x : xs) ptrs.push_back(x.data());
  std::vector<ExtendedValue> out(xs.size());
  ExtendedOptions o;
  o.tol = tol;
  o.digits = digits;
  o.threads = threads;
  EXPECT_EQ(pfq(s.at(max), ptrs.data(), ptrs.size(), out.data(), o), Status::ok);
  return out;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The degree is found: the tail within the tolerance (converged, or short of it only through
// the rounding, which a tolerance of 1e-15 leaves no room for).
bool degree_found(const ExtendedValue &v) { return v.converged || v.rounding_limited; }

// |got - want| within the estimated error and a few units of rounding of the value.
::testing::AssertionResult within_error(const ExtendedValue &got, double want, double extra = 0.0) {
  const double slack = got.error + extra + 4e-16 * std::fabs(want);
  if (std::fabs(got.value - want) <= slack) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got.value << " vs " << want << ": difference "
                                       << got.value - want << ", error " << got.error;
}

TEST(Pfq, OneVariableIsTheScalarSeries) {
  struct Case {
    const char *name;
    Series s;
    double x, want;
    double beyond_estimate = 0.0; // relative rounding the estimate does not count
  };
  const std::vector<Case> cases = {
      {"1F1", {{1.5}, {3.2}}, 4.0, 10.28364985973474556505406},
      {"1F1 alternating", {{1.5}, {3.2}}, -6.0, 0.1470288961821093343474723},
      {"2F1", {{0.5, 1.25}, {2.5}}, 0.6, 1.220665236781457718973386},
      {"0F1", {{}, {1.7}}, 3.0, 4.057153734691405380612931},
      // 450 degrees: the coefficient's chain of ratios rounds by more than the estimate counts
      // (as in the two-argument series at x y = 300).
      {"1F1 beyond e^300", {{2.0}, {3.0}}, 300.0, 1.290634427060301166752619e+128, 8e-15},
  };
  for (double alpha : {2.0, 1.0, 0.5})
    for (const Case &c : cases) {
      Series s = c.s;
      s.alpha = alpha;
      const ExtendedValue v = pfq_of(s, unbounded_degree, {{c.x}}, 1e-15)[0];
      EXPECT_TRUE(degree_found(v)) << c.name;
      EXPECT_TRUE(within_error(v, c.want, c.beyond_estimate * c.want)) << c.name << " alpha " << alpha;
      EXPECT_NEAR(v.value, c.want, 1e-14 * std::fabs(c.want)) << c.name << " alpha " << alpha;
    }
}

// 1F1(a; b; X) = etr(X) 1F1(b - a; b; -X): positive terms on one side, alternating on the other.
TEST(Pfq, KummersRelationForThreeVariables) {
  for (double alpha : {2.0, 1.0})
    for (const Row &X : {Row{0.9, 0.5, 0.2}, Row{3.0, 1.5, 0.4}}) {
      const Series left{{1.5}, {4.0}, alpha, 3}, right{{2.5}, {4.0}, alpha, 3};
      Row minus = X;
      for (double &v : minus) v = -v;
      const ExtendedValue l = pfq_of(left, 200, {X}, 1e-15)[0];
      const ExtendedValue r = pfq_of(right, 200, {minus}, 1e-15)[0];
      const double etr = std::exp(X[0] + X[1] + X[2]);
      EXPECT_TRUE(degree_found(l) && degree_found(r));
      EXPECT_TRUE(within_error(l, etr * r.value, etr * r.error)) << "alpha " << alpha << " X " << X[0];
    }
}

// The two-argument series at (X, 1_n) is exp(-2 tr X) pFq(X); its x side has tables, and a
// scalar X there takes the tables too, so this also checks the closed form of c 1_n.
TEST(Pfq, TwoArgumentSeriesAtARowOfOnes) {
  const Series s{{1.5, 0.75}, {2.5, 3.5}, 2.0, 4};
  const Rows xs = {{0.8, 0.6, 0.3, 0.1}, {1.5, 1.5, 1.5, 1.5}, {-0.7, -0.7, -0.7, -0.7},
                   {2.0, -1.0, 0.5, 0.0}};
  const auto one = pfq_of(s, 40, xs);
  const Row ones(4, 1.0);
  const double *row = ones.data();
  for (std::size_t i = 0; i < xs.size(); ++i) {
    ExtendedValue two;
    ASSERT_EQ(evaluate_extended(s.at(40), xs[i].data(), &row, 1, &two), Status::ok);
    const double undo = std::exp(2.0 * (xs[i][0] + xs[i][1] + xs[i][2] + xs[i][3]));
    EXPECT_TRUE(within_error(one[i], two.value * undo, two.error * undo + 8e-16 * std::fabs(one[i].value)))
        << "X " << i;
  }
}

// A scalar X = c 1_n costs no tables: the same value, within the errors, as a nearly scalar X
// evaluated with tables, and its error estimate is that of the series, not zero.
TEST(Pfq, ScalarArgumentAgainstTheTables) {
  const Series s{{3.0}, {8.0}, 2.0, 5};
  const double c = 2.5, nudge = 1e-13;
  const auto got = pfq_of(s, 60, {Row(5, c), {c, c, c, c, c * (1 + nudge)}});
  EXPECT_GT(got[0].error, 0.0);
  // d pFq / d x_5 is below 60 pFq here: the nudge moves the value by less than 1e-11 of it.
  EXPECT_TRUE(within_error(got[0], got[1].value, got[1].error + 1e-11 * std::fabs(got[1].value)));
}

// The automatic degree: each X's entry is bit for bit that of MAX = its degree, and several X
// stopping at different degrees share the call.
TEST(Pfq, AutomaticDegreeIsTheEvaluationAtTheDegreeReached) {
  const Series s{{2.0}, {7.5}, 2.0, 3};
  const Rows xs = {{0.3, 0.2, 0.1}, {3.0, 2.0, 1.0}, {9.0, 6.0, 3.0}, {4.0, 4.0, 4.0}};
  for (int ceiling : {25, 150, unbounded_degree}) {
    const auto got = pfq_of(s, ceiling, xs, 1e-12);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const ExtendedValue at = pfq_of(s, got[i].degree, {xs[i]})[0];
      EXPECT_EQ(std::bit_cast<std::uint64_t>(at.value), std::bit_cast<std::uint64_t>(got[i].value))
          << ceiling << " X " << i;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(at.error), std::bit_cast<std::uint64_t>(got[i].error))
          << ceiling << " X " << i;
      EXPECT_EQ(degree_found(got[i]), ceiling != 25 || got[i].degree < 25) << ceiling << " X " << i;
    }
  }
}

// Where alpha is so far from 1 that its parts vanish beside whole numbers in double, the
// double pass may lose them as a 0/0 (NaN) or as an overflow of a factor like 1/alpha^2 (an
// infinite magnitude) depending on the degree it stops at; both are evaluated again at the
// precision that holds them. Here the degree-1 sum is 1 + (-7)(1e-300)(-30) = 1 in double,
// and the automatic degree (which stops at 1) gives the fixed degree's entry bit for bit.
TEST(Pfq, AbsorbedAlphaFixedDegreeAgreesWithTheAutomaticDegree) {
  const Series s{{-7.0, 1e-300}, {}, 4.6412434604330781e-299, 4};
  for (const Row &x : Rows{{-7.5, -7.5, -7.5, -7.5}, {-7.5, -7.5, -7.5, -7.4}}) {
    const ExtendedValue at1 = pfq_of(s, 1, {x})[0];
    EXPECT_EQ(at1.value, 1.0);
    EXPECT_TRUE(std::isfinite(at1.error));
    const ExtendedValue got = pfq_of(s, 8, {x}, 1e-13)[0];
    EXPECT_TRUE(same_entry(pfq_of(s, got.degree, {x})[0], got)) << x[3];
  }
}

// A row's entry is that of the row alone, whatever rows share its call and however many
// threads take them: multiples of the identity (whose terms take c^|k| in place of tables)
// beside rows with tables, a subnormal c among them. An exact pole of the denominators beyond
// MAX (q = 3 at alpha = 1e-3 meets the content -3 at the box (2, 998)) leaves the series
// without a sum: the error is infinite, never NaN, however small the terms before it.
TEST(PfqRows, EachEntryIsThatOfTheRowAlone) {
  const double sub = 3.2381158427317141e-312;
  struct Case {
    Series s;
    int max;
    Rows xs;
  };
  const Case cases[] = {
      {{{1.5}, {3.0}, 0.001, 3}, 8, {{0.4375, -0.0625, -7.5}, {sub, sub, sub}}},
      {{{1.5}, {4.0}, 2.0, 3}, 30, {{2.0, 2.0, 2.0}, {0.3, 0.2, 0.1}, {-1.0, -1.0, -1.0},
                                   {sub, sub, sub}, {5.0, 1.0, 0.5}}},
      {{{-2.5, 1.0}, {0.5}, 0.5, 2}, 20, {{1e-300, 1e-300}, {0.7, -0.2}, {-3.0, -3.0}}},
  };
  for (const Case &c : cases)
    for (double tol : {0.0, 1e-13})
      for (int threads : {1, 2}) {
        const auto together = pfq_of(c.s, c.max, c.xs, tol, 0, threads);
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
          const ExtendedValue alone = pfq_of(c.s, c.max, {c.xs[i]}, tol, 0, 1)[0];
          EXPECT_TRUE(same_entry(together[i], alone))
              << "alpha " << c.s.alpha << " tol " << tol << " threads " << threads << " X " << i;
          if (!std::isnan(alone.value)) {
            EXPECT_FALSE(std::isnan(alone.error)) << i;
          }
        }
      }
}

// The curve t -> pFq(t X) from one series against each pFq(t X) evaluated on its own: values
// within the two error estimates, and each t stopping where its own series stops (give or take
// a degree, since t X is rounded there and not in the curve).
TEST(PfqCurve, EachPointIsItsOwnSeries) {
  const Series s{{2.0}, {7.5}, 2.0, 3};
  const Row X{1.2, 0.7, 0.3};
  const std::vector<double> t = {0.0, 0.5, 1.0, 2.5, 6.0, 10.0};
  for (double tol : {1e-13, 0.0}) {
    std::vector<ExtendedValue> curve(t.size());
    ExtendedOptions o;
    o.tol = tol;
    ASSERT_EQ(pfq_curve(s.at(tol > 0 ? unbounded_degree : 90), X.data(), t.data(), t.size(),
                        curve.data(), o),
              Status::ok);
    for (std::size_t j = 0; j < t.size(); ++j) {
      Row tX = X;
      for (double &v : tX) v *= t[j];
      const ExtendedValue own = pfq_of(s, tol > 0 ? unbounded_degree : 90, {tX}, tol)[0];
      EXPECT_TRUE(tol == 0.0 ? curve[j].converged : degree_found(curve[j])) << t[j];
      EXPECT_TRUE(within_error(curve[j], own.value, own.error + 1e-15 * std::fabs(own.value)))
          << "t " << t[j] << " tol " << tol;
      EXPECT_LE(std::abs(curve[j].degree - own.degree), 1) << t[j];
    }
    EXPECT_EQ(curve[0].value, 1.0);
  }
}

TEST(PfqCurve, RefusesScalesOutsideTheDataModel) {
  const Series s{{1.0}, {2.0}, 2.0, 2};
  const Row X{1.0, 2.0};
  ExtendedValue v[2];
  for (double bad : {-1.0, std::nan(""), HUGE_VAL}) {
    const double t[2] = {1.0, bad};
    EXPECT_EQ(pfq_curve(s.at(10), X.data(), t, 2, v), Status::bad_argument) << bad;
  }
}

TEST(Pfq, RefusesWhatIsOutsideTheDataModel) {
  const Row x{1.0, 2.0};
  const double *ptr = x.data();
  const double *null_row = nullptr;
  ExtendedValue v;
  const Series s{{1.0}, {2.0}, 2.0, 2};
  EXPECT_EQ(pfq(s.at(10), &null_row, 1, &v), Status::bad_argument);
  EXPECT_EQ(pfq(s.at(10), &ptr, 1, nullptr), Status::bad_argument);
  EXPECT_EQ(pfq(Series{{1.0}, {2.0}, 2.0, 0}.at(10), &ptr, 1, &v), Status::bad_argument);
  EXPECT_EQ(pfq(Series{{1.0}, {2.0}, std::nan(""), 2}.at(10), &ptr, 1, &v), Status::bad_argument);
  ExtendedOptions o;
  o.tol = -1.0;
  EXPECT_EQ(pfq(s.at(10), &ptr, 1, &v, o), Status::bad_argument);
  o.tol = 0.0;
  o.digits = 16;
  EXPECT_EQ(pfq(s.at(10), &ptr, 1, &v, o), Status::bad_argument);
  o.digits = 0;
  o.tol = std::nan("");
  EXPECT_EQ(pfq(s.at(10), &ptr, 1, &v, o), Status::bad_argument);
}

// Digits where the terms cancel, for one variable against the scalar functions (mpmath, 40
// digits): the double evaluation loses many digits to cancellation, the precision steps give
// them back, with an error estimate that says so.
TEST(PfqDigits, OneVariableAgainstTheScalarFunctions) {
  struct Case {
    const char *name;
    Series s;
    double x, want;
  };
  const std::vector<Case> cases = {
      {"1F1(1.5; 3.2; -30)", {{1.5}, {3.2}}, -30.0, 0.01565931407202376106482774},
      {"1F1(2; 3; -40)", {{2.0}, {3.0}}, -40.0, 0.001249999999999999782271844},
      {"0F1(; 1.7; -60)", {{}, {1.7}}, -60.0, 0.02193535437757451583034705},
      {"1F1(-2.5; 0.5; -25)", {{-2.5}, {0.5}}, -25.0, 3339.967725300081765091719},
  };
  for (const Case &c : cases)
    for (double tol : {0.0, 1e-15}) {
      const int max = tol > 0 ? unbounded_degree : 250;
      const ExtendedValue plain = pfq_of(c.s, max, {{c.x}}, tol)[0];
      const ExtendedValue asked = pfq_of(c.s, max, {{c.x}}, tol, 14)[0];
      EXPECT_GT(plain.error, 1e-13 * std::fabs(c.want)) << c.name << ": no cancellation to undo";
      EXPECT_EQ(asked.degree, plain.degree) << c.name << " tol " << tol;
      EXPECT_TRUE(within_error(asked, c.want)) << c.name << " tol " << tol;
      // With a tolerance the degree is found on the double sums, whose cancelled value may
      // stop them short of the digits asked for; the estimate then says so.
      if (tol > 0.0 && !asked.converged) continue;
      EXPECT_TRUE(asked.converged) << c.name << " tol " << tol;
      EXPECT_LE(asked.error, 1e-14 * std::fabs(asked.value)) << c.name << " tol " << tol;
      EXPECT_NEAR(asked.value, c.want, 2e-15 * std::fabs(c.want)) << c.name << " tol " << tol;
    }
}

// Three variables, where the alternating side of Kummer's relation cancels about ten digits:
// 1F1(a; b; -X) = etr(-X) 1F1(b - a; b; X), whose positive terms a double sums to full
// accuracy. With digits the alternating side agrees to them; the two-argument series at a row
// of ones, under the same digit request, agrees too.
TEST(PfqDigits, CancellingSideAgainstKummerAndTheTwoArgumentSeries) {
  for (double alpha : {2.0, 1.0}) {
    const Row X{8.0, 5.0, 2.5};
    const Row minus{-8.0, -5.0, -2.5};
    const Series alternating{{1.5}, {4.0}, alpha, 3}, positive{{2.5}, {4.0}, alpha, 3};
    const ExtendedValue p = pfq_of(positive, unbounded_degree, {X}, 1e-16)[0];
    const double want = std::exp(-15.5) * p.value;
    const ExtendedValue plain = pfq_of(alternating, 80, {minus})[0];
    const ExtendedValue asked = pfq_of(alternating, 80, {minus}, 0.0, 13)[0];
    EXPECT_GT(plain.error, 1e-10 * std::fabs(want)) << "alpha " << alpha;
    EXPECT_TRUE(asked.converged) << "alpha " << alpha;
    EXPECT_TRUE(within_error(asked, want, std::exp(-15.5) * p.error)) << "alpha " << alpha;
    EXPECT_NEAR(asked.value, want, 1e-13 * std::fabs(want)) << "alpha " << alpha;

    const Row ones(3, 1.0);
    const double *row = ones.data();
    ExtendedValue two;
    ExtendedOptions o;
    o.digits = 13;
    ASSERT_EQ(evaluate_extended(alternating.at(80), minus.data(), &row, 1, &two, o), Status::ok);
    const double undo = std::exp(-31.0); // exp(2 tr X) at X = minus
    EXPECT_TRUE(two.converged);
    EXPECT_NEAR(two.value * undo, asked.value, 1e-13 * std::fabs(asked.value)) << "alpha " << alpha;
  }
}

// Each point of a curve under a digit request: the value of pfq at t X with the same request,
// within the two (small) errors.
TEST(PfqDigits, CurvePointsAsTheirOwnSeries) {
  const Series s{{1.5}, {3.2}, 2.0, 2};
  const Row X{-3.0, -2.0};
  const std::vector<double> t = {0.0, 1.0, 4.0, 8.0};
  std::vector<ExtendedValue> curve(t.size());
  ExtendedOptions o;
  o.digits = 14;
  ASSERT_EQ(pfq_curve(s.at(160), X.data(), t.data(), t.size(), curve.data(), o), Status::ok);
  for (std::size_t j = 0; j < t.size(); ++j) {
    const Row tX{t[j] * X[0], t[j] * X[1]};
    const ExtendedValue own = pfq_of(s, 160, {tX}, 0.0, 14)[0];
    EXPECT_TRUE(curve[j].converged) << t[j];
    EXPECT_NEAR(curve[j].value, own.value, 2e-14 * std::fabs(own.value)) << t[j];
  }
}

// Threads cut the X into groups, each its own traversal: every field of every entry is the
// same bits for any number of threads, with and without a tolerance and a digit request, for
// X of all kinds (scalar, beyond the range of a double, cancelling, stopping apart).
TEST(PfqThreads, EntriesAreTheSameBitsForEveryThreadCount) {
  const Series s{{1.5}, {4.0}, 2.0, 3};
  const Rows xs = {{0.3, 0.2, 0.1}, {2.0, 2.0, 2.0}, {-9.0, -5.0, -2.0}, {4e6, 1e6, 1.0},
                   {5.0, 1.0, 0.5},  {-1.0, -1.0, -1.0}, {0.0, 0.0, 0.0},  {30.0, 10.0, 5.0},
                   {1.0, -2.0, 0.5}};
  for (double tol : {0.0, 1e-13})
    for (int digits : {0, 12}) {
      const int max = 60;
      const auto one = pfq_of(s, max, xs, tol, digits, 1);
      for (int threads : {2, 3, 4, 16}) {
        const auto got = pfq_of(s, max, xs, tol, digits, threads);
        for (std::size_t i = 0; i < xs.size(); ++i) {
          const std::string where = "tol " + std::to_string(tol) + " digits " +
                                    std::to_string(digits) + " threads " +
                                    std::to_string(threads) + " X " + std::to_string(i);
          EXPECT_EQ(bits(got[i].value), bits(one[i].value)) << where;
          EXPECT_EQ(bits(got[i].log_abs), bits(one[i].log_abs)) << where;
          EXPECT_EQ(bits(got[i].error), bits(one[i].error)) << where;
          EXPECT_EQ(bits(got[i].log_error), bits(one[i].log_error)) << where;
          EXPECT_EQ(got[i].degree, one[i].degree) << where;
          EXPECT_EQ(got[i].converged, one[i].converged) << where;
          EXPECT_EQ(got[i].rounding_limited, one[i].rounding_limited) << where;
        }
      }
    }
}

// The curves of several X in one call: every field of every entry the same bits as the curve
// of that X alone, for any number of threads, with and without a tolerance and a digit request,
// for X of all kinds (scalar, cancelling, far out, zero, NaN, stopping apart).
TEST(PfqCurves, EachArgumentIsItsOwnCurveForEveryThreadCount) {
  const Series s{{1.5}, {4.0}, 2.0, 3};
  const Rows xs = {{0.3, 0.2, 0.1},  {2.0, 2.0, 2.0}, {-4.0, -2.5, -1.0}, {6.0, 2.0, 0.5},
                   {0.0, 0.0, 0.0},  {1.0, -2.0, 0.5}, {1.0, std::nan(""), 0.5}};
  const std::vector<double> t = {0.0, 0.25, 1.0, 2.0};
  std::vector<const double *> ptrs;
  for (const Row &x : xs) ptrs.push_back(x.data());
  for (double tol : {0.0, 1e-13})
    for (int digits : {0, 12}) {
      const int max = tol > 0.0 ? unbounded_degree : 70;
      ExtendedOptions o;
      o.tol = tol;
      o.digits = digits;
      std::vector<ExtendedValue> alone(xs.size() * t.size());
      for (std::size_t i = 0; i < xs.size(); ++i)
        ASSERT_EQ(pfq_curve(s.at(max), xs[i].data(), t.data(), t.size(), &alone[i * t.size()], o),
                  Status::ok);
      for (int threads : {1, 2, 3, 16}) {
        o.threads = threads;
        std::vector<ExtendedValue> got(alone.size());
        ASSERT_EQ(pfq_curves(s.at(max), ptrs.data(), ptrs.size(), t.data(), t.size(), got.data(), o),
                  Status::ok);
        for (std::size_t k = 0; k < got.size(); ++k) {
          const std::string where = "tol " + std::to_string(tol) + " digits " +
                                    std::to_string(digits) + " threads " +
                                    std::to_string(threads) + " X " +
                                    std::to_string(k / t.size()) + " t " +
                                    std::to_string(t[k % t.size()]);
          EXPECT_EQ(bits(got[k].value), bits(alone[k].value)) << where;
          EXPECT_EQ(bits(got[k].log_abs), bits(alone[k].log_abs)) << where;
          EXPECT_EQ(bits(got[k].error), bits(alone[k].error)) << where;
          EXPECT_EQ(bits(got[k].log_error), bits(alone[k].log_error)) << where;
          EXPECT_EQ(got[k].degree, alone[k].degree) << where;
          EXPECT_EQ(got[k].converged, alone[k].converged) << where;
          EXPECT_EQ(got[k].rounding_limited, alone[k].rounding_limited) << where;
        }
      }
    }
}

// What the curves of several X refuse before any work, and what they take as nothing to do.
TEST(PfqCurves, RefusesArgumentsOutsideTheDataModel) {
  const Series s{{1.0}, {2.0}, 2.0, 2};
  const Row X{1.0, 2.0};
  const double *one[1] = {X.data()};
  const double *null_row[1] = {nullptr};
  const double good[2] = {0.5, 1.0};
  ExtendedValue v[2];
  for (double bad : {-1.0, std::nan(""), HUGE_VAL}) {
    const double t[2] = {1.0, bad};
    EXPECT_EQ(pfq_curves(s.at(10), one, 1, t, 2, v), Status::bad_argument) << bad;
  }
  EXPECT_EQ(pfq_curves(s.at(10), null_row, 1, good, 2, v), Status::bad_argument);
  EXPECT_EQ(pfq_curves(s.at(10), nullptr, 1, good, 2, v), Status::bad_argument);
  EXPECT_EQ(pfq_curves(s.at(10), one, 1, good, 2, nullptr), Status::bad_argument);
  EXPECT_EQ(pfq_curves(s.at(-1), one, 1, good, 2, v), Status::bad_argument);
  EXPECT_EQ(pfq_curves(s.at(10), one, 0, good, 2, nullptr), Status::ok);
  EXPECT_EQ(pfq_curves(s.at(10), one, 1, good, 0, nullptr), Status::ok);
}

} // namespace
} // namespace srx::test
