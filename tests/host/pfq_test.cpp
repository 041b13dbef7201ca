// serix_pfq through the loaded module: every row of x is one argument X and one row of the
// rows x 7 result (the columns of serix_batch_extended); one variable gives the scalar
// functions, several variables the two-argument series at a row of ones without its
// prefactor; the tolerance and the digit request work as for serix_batch_extended; the method
// argument chooses the series or the integration along the ray as every pfq does; faults end
// the call through the host with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host_faults.h"
#include "host_values.h"

namespace srx::test {
namespace {

class PfqEntry : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char error[512] = "";
    module_ = OxHostLoadModule(SERIX_BATCH_MODULE, error, sizeof error);
    ASSERT_NE(module_, nullptr) << error;
    pfq_ = OxHostFindFunction(module_, "serix_pfq_ox");
    extended_ = OxHostFindFunction(module_, "serix_batch_extended");
  }
  static void TearDownTestSuite() {
    OxHostCloseModule(module_);
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(pfq_, nullptr) << "serix_pfq_ox is not exported under that name";
    ASSERT_NE(extended_, nullptr);
  }
  static Outcome pfq(const std::vector<Arg> &args) { return call_through_host(pfq_, "serix_pfq", args); }
  static Outcome extended(const std::vector<Arg> &args) {
    return call_through_host(extended_, "serix_batch_extended", args);
  }

  static OxHostModule *module_;
  static OxFUNCTION pfq_, extended_;
};

OxHostModule *PfqEntry::module_ = nullptr;
OxFUNCTION PfqEntry::pfq_ = nullptr;
OxFUNCTION PfqEntry::extended_ = nullptr;

constexpr int columns = 7;
double at(const Outcome &o, int i, int j) { return o.values[static_cast<std::size_t>(i * columns + j)]; }

// A column of three values is three arguments X of one eigenvalue each: 1F1(1.5; 3.2; x)
// (references by mpmath at 40 digits), each row of the result describing its value.
TEST_F(PfqEntry, EachRowOfXIsOneArgument) {
  const Outcome out = pfq({Int(200), Dbl(2.0), RowVec({1.5}), RowVec({3.2}), ColVec({4.0, -6.0, 0.0}),
                           Dbl(1e-12)});
  ASSERT_TRUE(out.returned) << out.error;
  ASSERT_EQ(out.type, OX_MATRIX);
  ASSERT_EQ(out.r, 3);
  ASSERT_EQ(out.c, columns);
  const double want[3] = {10.28364985973474556505406, 0.1470288961821093343474723, 1.0};
  for (int i = 0; i < 3; ++i) {
    const double value = at(out, i, 0), error = at(out, i, 3);
    EXPECT_NEAR(value, want[i], error + 4e-16 * want[i]) << "row " << i;
    EXPECT_LE(error, 1e-11 * want[i]) << "row " << i;
    EXPECT_NEAR(at(out, i, 1), std::log(value), 1e-15) << "row " << i;
    EXPECT_EQ(at(out, i, 2), 1.0) << "row " << i;
    EXPECT_LT(at(out, i, 4), 60.0) << "row " << i;
    // converged: the whole error within the tolerance (the alternating row misses it by its
    // rounding alone).
    EXPECT_EQ(at(out, i, 5), error <= 1e-12 * std::fabs(value) ? 1.0 : 0.0) << "row " << i;
  }
}

// Several variables: serix_batch_extended at x = X and the row of ones is exp(-2 tr X)
// pFq(X); the two agree within their errors, a scalar X (no Jack tables) too.
TEST_F(PfqEntry, TwoArgumentSeriesAtARowOfOnes) {
  const Rows xs = {{0.8, 0.6, 0.3}, {1.5, 1.5, 1.5}, {2.0, -1.0, 0.5}};
  const Arg p = RowVec({1.5, 0.75}), q = RowVec({2.5, 3.5});
  const Outcome one = pfq({Int(40), Dbl(2.0), p, q, Matrix(xs)});
  ASSERT_TRUE(one.returned) << one.error;
  ASSERT_EQ(one.r, 3);
  for (int i = 0; i < 3; ++i) {
    const Row &X = xs[static_cast<std::size_t>(i)];
    const Outcome two = extended({Int(40), Dbl(2.0), p, q, RowVec(X), Matrix({{1.0, 1.0, 1.0}})});
    ASSERT_TRUE(two.returned) << two.error;
    const double undo = std::exp(2.0 * (X[0] + X[1] + X[2]));
    EXPECT_NEAR(at(one, i, 0), at(two, 0, 0) * undo,
                at(one, i, 3) + at(two, 0, 3) * undo + 1e-15 * std::fabs(at(one, i, 0)))
        << "row " << i;
    EXPECT_EQ(at(one, i, 4), 40.0) << "row " << i;
  }
}

// 1F1(2; 3; -40) cancels about 20 digits in double; 14 digits asked for are given
// (mpmath: 0.001249999999999999782271844).
TEST_F(PfqEntry, DigitsGiveTheValueWhereTheTermsCancel) {
  const std::vector<Arg> args = {Int(250), Dbl(2.0), RowVec({2.0}), RowVec({3.0}), RowVec({-40.0}),
                                 Dbl(0.0)};
  std::vector<Arg> asked = args;
  asked.push_back(Int(14));
  const Outcome plain = pfq(args), digits = pfq(asked);
  ASSERT_TRUE(plain.returned && digits.returned) << plain.error << digits.error;
  const double want = 0.001249999999999999782271844;
  EXPECT_GT(at(plain, 0, 3), 1e-10 * want);
  EXPECT_NEAR(at(digits, 0, 0), want, 2e-15 * want);
  EXPECT_LE(at(digits, 0, 3), 1e-14 * want);
  EXPECT_EQ(at(digits, 0, 5), 1.0);
}

// The method argument. 1F1 of one variable by the method is the confluent function (mpmath at
// 40 digits) within its error; "auto" integrates where the series would be slow (three
// eigenvalues, tr X = 65), the same bits as "holonomic", and within the errors of "series";
// with a ceiling, or no method given, the series' own bits.
TEST_F(PfqEntry, MethodChoosesBetweenTheSeriesAndTheRay) {
  const int none = 2147483645; // the engine's limit: no ceiling
  const Outcome one = pfq({Int(none), Dbl(2.0), RowVec({1.5}), RowVec({3.2}), ColVec({4.0, 30.0}),
                           Dbl(1e-11), Int(0), Str("holonomic")});
  ASSERT_TRUE(one.returned) << one.error;
  ASSERT_EQ(one.r, 2);
  const double confluent[2] = {10.28364985973474556505406, 8.748276616144450178195273e+10};
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(at(one, i, 0), confluent[i], at(one, i, 3) + 1e-12 * confluent[i]) << "row " << i;
    EXPECT_LE(at(one, i, 3), 1e-10 * confluent[i]) << "row " << i;
    EXPECT_EQ(at(one, i, 4), -1.0) << "row " << i; // no degree: no series was summed
    EXPECT_EQ(at(one, i, 5), 1.0) << "row " << i;
  }

  const std::vector<Arg> far = {Int(none), Dbl(2.0), RowVec({1.5}), RowVec({4.0}),
                                Matrix({{30.0, 20.0, 15.0}}), Dbl(1e-11), Int(0)};
  const Outcome automatic = pfq(plus(far, Str("auto"))), ray = pfq(plus(far, Str("holonomic"))),
                series = pfq(plus(far, Str("series"))), unnamed = pfq(far);
  ASSERT_TRUE(automatic.returned && ray.returned && series.returned && unnamed.returned)
      << automatic.error << ray.error << series.error << unnamed.error;
  EXPECT_EQ(automatic.values, ray.values);
  EXPECT_EQ(unnamed.values, ray.values);
  EXPECT_EQ(at(automatic, 0, 4), -1.0);
  EXPECT_GT(at(series, 0, 4), 60.0);
  EXPECT_NEAR(at(ray, 0, 1), at(series, 0, 1), 1e-9);

  const std::vector<Arg> capped = {Int(200), Dbl(2.0), RowVec({1.5}), RowVec({4.0}),
                                   Matrix({{30.0, 20.0, 15.0}}), Dbl(1e-11)};
  const Outcome plain = pfq(capped), chosen = pfq(plus(plus(capped, Int(0)), Str("auto")));
  ASSERT_TRUE(plain.returned && chosen.returned) << plain.error << chosen.error;
  EXPECT_EQ(chosen.values, plain.values);
  EXPECT_EQ(plain.values, series.values);
}

// 2F1 by its own system through the host: one variable far on the negative side, where the
// series diverges and "auto" takes the method, against mpmath at 40 digits; three eigenvalues
// near the singular point at 1, the same bits by "auto" and "holonomic".
TEST_F(PfqEntry, MethodTakesTwoNumeratorsByTheirOwnSystem) {
  const int none = 2147483645;
  const Outcome negative = pfq({Int(none), Dbl(2.0), RowVec({1.5, 2.25}), RowVec({4.5}),
                                ColVec({-50.0}), Dbl(1e-11), Int(0)});
  ASSERT_TRUE(negative.returned) << negative.error;
  const double reference = 0.01345151796283908222132902;
  EXPECT_NEAR(at(negative, 0, 0), reference, 1e-12 * reference);
  EXPECT_EQ(at(negative, 0, 4), -1.0);
  const std::vector<Arg> near = {Int(none), Dbl(2.0), RowVec({1.5, 2.25}), RowVec({4.5}),
                                 Matrix({{0.9, 0.5, 0.2}}), Dbl(1e-11), Int(0)};
  const Outcome automatic = pfq(plus(near, Str("auto"))), ray = pfq(plus(near, Str("holonomic")));
  ASSERT_TRUE(automatic.returned && ray.returned) << automatic.error << ray.error;
  EXPECT_EQ(automatic.values, ray.values);
  EXPECT_EQ(at(ray, 0, 4), -1.0);
}

std::vector<FaultCase> fault_cases() {
  const std::vector<Arg> five = {Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), Matrix({{0.5, 0.3}})};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto with = [&five](std::size_t k, Arg a) {
    std::vector<Arg> args = five;
    args[k] = std::move(a);
    return args;
  };
  return {
      {"FourArguments", {five.begin(), five.begin() + 4}, "4 arguments given, expected 5"},
      {"NineArguments", plus(plus(plus(plus(five, Dbl(0.0)), Int(0)), Str("auto")), Str("auto")),
       "9 arguments given"},
      {"MethodNotAString", plus(plus(plus(five, Dbl(0.0)), Int(0)), Int(1)),
       "argument 8 of 8 is an int (1), expected a string"},
      {"MethodUnknown", plus(plus(plus(five, Dbl(1e-10)), Int(0)), Str("Holonomic")),
       "argument 8 (the method) is \"Holonomic\": it must be \"auto\", \"series\" or \"holonomic\""},
      {"MethodEmpty", plus(plus(plus(five, Dbl(1e-10)), Int(0)), Str("")),
       "argument 8 (the method) is \"\": it must be"},
      // MAX 10 is a ceiling: the method sums no series it could truncate.
      {"HolonomicWithACeiling", plus(plus(plus(five, Dbl(1e-10)), Int(0)), Str("holonomic")),
       "argument 8 (the method) is \"holonomic\", which does not apply here: max_degree truncates"},
      {"HolonomicForThreeNumerators",
       plus(plus(plus(with(2, RowVec({1.5, 2.0, 2.5})), Dbl(1e-10)), Int(0)), Str("holonomic")),
       "which does not apply here: it evaluates 0F1, 1F1 and 2F1"},
      {"XAsScalar", with(4, Dbl(0.5)), "argument 5 of 5 is a double"},
      {"XWithoutRows", with(4, Mat(0, 3)), "argument 5 (x) is empty (a 0 x 3 matrix)"},
      {"XWithoutColumns", with(4, Mat(2, 0)), "argument 5 (x) is empty (a 2 x 0 matrix)"},
      {"PWithoutAVector", with(2, Mat(0, 2)), "argument 3 (p) is a 0 x 2 matrix"},
      {"NegativeTolerance", plus(five, Dbl(-1e-3)), "argument 6 (the tolerance) is -0.001"},
      {"NaNTolerance", plus(five, Dbl(nan)), "argument 6 (the tolerance) is nan"},
      {"DigitsBeyondADouble", plus(plus(five, Dbl(0.0)), Int(16)), "argument 7 (the digits) is 16"},
      {"MaxNegative", with(0, Int(-1)), "MAX must be 0 or more, got -1"},
      {"AlphaNaN", with(1, Dbl(nan)), "alpha"},
      // q = 0: the coefficient of every partition divides by (0)_k = 0, a pole.
      {"Pole", with(3, RowVec({0.0})),
       "the series has no value at row 1 of x (counted from 1): a coefficient divides by zero"},
  };
}

class PfqFaults : public PfqEntry, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PfqFaults, EndThroughTheHostWithAMessage) {
  const FaultCase &c = GetParam();
  expect_refused(pfq(c.args), "serix_pfq", c.message);
}

INSTANTIATE_TEST_SUITE_P(Module, PfqFaults, ::testing::ValuesIn(fault_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace srx::test
