// serix_batch_extended through the loaded module: both argument forms with and without the
// tolerance give the rows x 7 matrix (value, log|value|, sign, error, degree, converged,
// log(error)); in range the
// values agree with serix_batch, beyond it the logarithm carries the value; faults end the call
// through the host with a message.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host_faults.h"
#include "host_values.h"

namespace srx::test {
namespace {

class ExtendedEntry : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char error[512] = "";
    module_ = OxHostLoadModule(SERIX_BATCH_MODULE, error, sizeof error);
    ASSERT_NE(module_, nullptr) << error;
    extended_ = OxHostFindFunction(module_, "serix_batch_extended");
    standard_ = OxHostFindFunction(module_, "serix_batch");
  }
  static void TearDownTestSuite() {
    OxHostCloseModule(module_);
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(extended_, nullptr) << "serix_batch_extended is not exported under that name";
    ASSERT_NE(standard_, nullptr);
  }
  static Outcome extended(const std::vector<Arg> &args) {
    return call_through_host(extended_, "serix_batch_extended", args);
  }
  static Outcome standard(const std::vector<Arg> &args) {
    return call_through_host(standard_, "serix_batch", args);
  }

  static OxHostModule *module_;
  static OxFUNCTION extended_, standard_;
};

OxHostModule *ExtendedEntry::module_ = nullptr;
OxFUNCTION ExtendedEntry::extended_ = nullptr;
OxFUNCTION ExtendedEntry::standard_ = nullptr;

// Columns of the result: value, log|value|, sign, error, degree, converged, log(error).
constexpr int result_columns = 7;

// Column j of row i of a rows x 7 result.
double at(const Outcome &o, int i, int j) {
  return o.values[static_cast<std::size_t>(i * result_columns + j)];
}

const Row x3 = {0.5, 0.3, 0.1};
const Rows y3 = {{1.2, 0.4, 2.2}, {1, 1, 1}, {0.1, 0.2, 0.3}, {2.5, -0.5, 1.0}};

std::vector<Arg> without_last(std::vector<Arg> args) {
  args.pop_back();
  return args;
}

struct FormCase {
  const char *name;
  std::vector<Arg> args;    // of serix_batch_extended
  std::size_t standard;     // how many leading arguments make the serix_batch call
  bool tolerance;
};

void PrintTo(const FormCase &c, std::ostream *os) { *os << c.name; }

std::vector<FormCase> form_cases() {
  const std::vector<Arg> six = {Int(12), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(y3)};
  const std::vector<Arg> five = {Int(12), Dbl(1.0), ColVec({3.0, 2.5}), ColVec(x3), Matrix(y3)};
  std::vector<Arg> six_tol = six, five_tol = five;
  six_tol.push_back(Dbl(1e-6));
  five_tol.push_back(Dbl(1e-6));
  std::vector<Arg> five_int_tol = five;
  five_int_tol.push_back(Int(0));   // an int is taken as the double 0: every degree
  return {{"SixArguments", six, 6, false},
          {"FiveArguments", five, 5, false},
          {"SixArgumentsAndTolerance", six_tol, 6, true},
          {"FiveArgumentsAndTolerance", five_tol, 5, true},
          {"FiveArgumentsAndIntegerTolerance", five_int_tol, 5, false}};
}

class ExtendedForms : public ExtendedEntry, public ::testing::WithParamInterface<FormCase> {};

// Each row: the value agrees with serix_batch (all these rows are in range), log|value| and the
// sign describe it, the error estimate is small and honest, and the degree is MAX unless the
// tolerance stopped the row earlier, in which case the value moved by less than it allows.
TEST_P(ExtendedForms, MatrixOfValueLogSignErrorDegree) {
  const FormCase &c = GetParam();
  const Outcome out = extended(c.args);
  ASSERT_TRUE(out.returned) << out.error;
  ASSERT_EQ(out.type, OX_MATRIX);
  ASSERT_EQ(out.r, static_cast<int>(y3.size()));
  ASSERT_EQ(out.c, result_columns);
  const Outcome ref = standard({c.args.begin(), c.args.begin() + static_cast<long>(c.standard)});
  ASSERT_TRUE(ref.returned) << ref.error;
  for (int i = 0; i < out.r; ++i) {
    const double value = at(out, i, 0), expected = ref.values[static_cast<std::size_t>(i)];
    const double tol = c.tolerance ? 1e-6 : 1e-13;
    EXPECT_NEAR(value, expected, tol * std::fabs(expected) + 1e-300) << "row " << i;
    EXPECT_NEAR(at(out, i, 1), std::log(std::fabs(value)), 1e-14 * std::fabs(at(out, i, 1)) + 1e-15);
    EXPECT_EQ(at(out, i, 2), value > 0 ? 1.0 : -1.0) << "row " << i;
    EXPECT_GE(at(out, i, 3), 0.0) << "row " << i;
    EXPECT_NEAR(at(out, i, 6), std::log(at(out, i, 3)), 1e-12 * std::fabs(at(out, i, 6)));
    // converged: the whole error within the tolerance (1e-12 without one).
    EXPECT_EQ(at(out, i, 5), at(out, i, 3) <= (c.tolerance ? 1e-6 : 1e-12) * std::fabs(value) ? 1.0 : 0.0)
        << "row " << i;
    const double degree = at(out, i, 4);
    EXPECT_EQ(degree, std::trunc(degree));
    if (c.tolerance) {
      EXPECT_LE(degree, 12.0) << "row " << i;
    } else {
      EXPECT_EQ(degree, 12.0) << "row " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Module, ExtendedForms, ::testing::ValuesIn(form_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// One variable without parameters: exp(-2x) sum_{k <= MAX} (x y)^k / k!. At x = 1, y = 800,
// MAX = 1100 the sum is exp(800) to within exp(-50) of it, so log|value| = 798 while the value
// itself is beyond the range of a double; serix_batch caps and loses it.
TEST_F(ExtendedEntry, ValueBeyondTheRangeOfDoublesIsCarriedByItsLogarithm) {
  const Outcome out = extended({Int(1100), Dbl(2.0), Mat(0, 0), RowVec({1.0}), ColVec({800.0, 1.0})});
  ASSERT_TRUE(out.returned) << out.error;
  ASSERT_EQ(out.r, 2);
  EXPECT_EQ(at(out, 0, 0), std::numeric_limits<double>::infinity());
  EXPECT_NEAR(at(out, 0, 1), 798.0, 798.0 * 1e-13);
  EXPECT_EQ(at(out, 0, 2), 1.0);
  EXPECT_EQ(at(out, 0, 4), 1100.0);
  EXPECT_NEAR(at(out, 1, 0), std::exp(-1.0), 1e-15);   // exp(-2) e^1
}

// Column 5 says whether a row converged, also under a digit request: the row whose terms still
// grow at MAX = 100 (x y = 800) has an infinite error and 0 there, the row at x y = 1 meets 15
// digits and has 1; column 6 is log(error), infinite for the first.
TEST_F(ExtendedEntry, ConvergedColumnSaysWhetherTheRequestWasMet) {
  const Outcome out = extended({Int(100), Dbl(2.0), Mat(0, 0), RowVec({1.0}),
                                ColVec({800.0, 1.0}), Dbl(1e-17), Int(15)});
  ASSERT_TRUE(out.returned) << out.error;
  ASSERT_EQ(out.c, result_columns);
  EXPECT_EQ(at(out, 0, 5), 0.0);
  EXPECT_EQ(at(out, 0, 6), std::numeric_limits<double>::infinity());
  EXPECT_EQ(at(out, 1, 5), 1.0);
  EXPECT_LT(at(out, 1, 6), std::log(1e-15 * at(out, 1, 0)));
}

// A tolerance stops the row at the degree where the tail is below it: for exp(x y) with
// x y = 1 the terms 1/k! fall below 1e-10 of the value near k = 13, far below MAX = 60.
TEST_F(ExtendedEntry, ToleranceStopsTheSeriesEarly) {
  const Outcome all = extended({Int(60), Dbl(2.0), Mat(0, 0), RowVec({0.5}), ColVec({2.0})});
  const Outcome tol = extended({Int(60), Dbl(2.0), Mat(0, 0), RowVec({0.5}), ColVec({2.0}), Dbl(1e-10)});
  ASSERT_TRUE(all.returned && tol.returned) << all.error << tol.error;
  EXPECT_EQ(at(all, 0, 4), 60.0);
  EXPECT_GE(at(tol, 0, 4), 10.0);
  EXPECT_LE(at(tol, 0, 4), 20.0);
  EXPECT_NEAR(at(tol, 0, 0), std::exp(0.0), 1e-10);
}

// x = 15, y = -2, MAX = 150: exp(-30) sum_k (-30)^k / k! = exp(-60); the terms reach 1e12
// and cancel 26 digits, all a double has. With 12 digits asked for, the value has them.
TEST_F(ExtendedEntry, DigitsGiveTheValueWhereTheTermsCancel) {
  const std::vector<Arg> args = {Int(150), Dbl(2.0), Mat(0, 0), RowVec({15.0}), ColVec({-2.0})};
  std::vector<Arg> asked = args;
  asked.push_back(Dbl(0.0));
  asked.push_back(Int(12));
  const Outcome plain = extended(args), digits = extended(asked);
  ASSERT_TRUE(plain.returned && digits.returned) << plain.error << digits.error;
  const double exact = std::exp(-60.0);
  EXPECT_GT(std::fabs(at(plain, 0, 0) - exact), 1e-6 * exact);
  EXPECT_NEAR(at(digits, 0, 0), exact, 1e-12 * exact);
  EXPECT_LE(at(digits, 0, 3), 1e-12 * exact);
  EXPECT_EQ(at(digits, 0, 4), 150.0);
}

std::vector<FaultCase> fault_cases() {
  const std::vector<Arg> six = {Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(y3)};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Arg> scalar_y = six;
  scalar_y[5] = Int(7);
  return {
      {"FourArguments", {six.begin(), six.begin() + 4}, "4 arguments given"},
      {"NineArguments", plus(plus(plus(six, Dbl(1e-3)), Int(12)), Int(1)), "9 arguments given"},
      {"DigitsBeyondADouble", plus(plus(six, Dbl(0.0)), Int(16)), "argument 8 (the digits) is 16"},
      {"NegativeDigits", plus(plus(without_last(six), Dbl(0.0)), Int(-1)),
       "argument 7 (the digits) is -1"},
      {"FractionalDigits", plus(plus(six, Dbl(0.0)), Dbl(1.5)), "argument 8 of 8"},
      {"NegativeTolerance", plus(six, Dbl(-1e-3)), "argument 7 (the tolerance) is -0.001"},
      {"NaNTolerance", plus(six, Dbl(nan)), "the tolerance"},
      {"InfiniteTolerance", plus(without_last(six), Dbl(inf)), "argument 6 (the tolerance) is inf"},
      {"ToleranceAsMatrix", plus(six, RowVec({1e-3})), "argument 7 of 7 is a 1 x 1 matrix, expected a double"},
      {"ScalarBeforeTolerance", plus(scalar_y, Dbl(1e-3)), "argument 6 of 7 is an int"},
      {"YRowsShorterThanX", {Int(10), Dbl(2.0), RowVec({3.0}), RowVec(x3), Matrix({{1, 2}}), Dbl(0.1)},
       "argument 5 (Y) has rows of 2 values but x gives 3"},
      {"MaxNegative", {Int(-1), Dbl(2.0), RowVec({3.0}), RowVec(x3), Matrix(y3)}, "MAX must be 0 or more, got -1"},
      // q = 0: the coefficient of every partition divides by (0)_k = 0, a pole.
      {"Pole", {Int(6), Dbl(2.0), RowVec({0.0}), RowVec({0.5}), ColVec({1.0, 2.0})},
       "the series has no value at rows 1 and 2 of Y (counted from 1): a coefficient divides by "
       "zero"},
  };
}

class ExtendedFaults : public ExtendedEntry, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ExtendedFaults, EndThroughTheHostWithAMessage) {
  const FaultCase &c = GetParam();
  expect_refused(extended(c.args), "serix_batch_extended", c.message);
}

INSTANTIATE_TEST_SUITE_P(Module, ExtendedFaults, ::testing::ValuesIn(fault_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace srx::test
