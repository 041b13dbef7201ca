// serix_batch through the loaded module, as the host calls it: each result is compared bit for
// bit with a direct call of the engine exported by the same module, on the parameter block the
// call should have produced; each fault ends the call with a message and nothing allocated.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "host_values.h"

namespace srx::test {
namespace {

// The module, loaded once for all tests of a suite.
class LoadedModule : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    char error[512] = "";
    module_ = OxHostLoadModule(SERIX_BATCH_MODULE, error, sizeof error);
    ASSERT_NE(module_, nullptr) << error;
    entry_ = OxHostFindFunction(module_, "serix_batch");
    void *engine = OxHostFindSymbol(module_, "serix");
    std::memcpy(&engine_, &engine, sizeof engine_);
  }
  static void TearDownTestSuite() {
    OxHostCloseModule(module_);
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(entry_, nullptr);
    ASSERT_NE(engine_, nullptr);
  }

  static Outcome call(const std::vector<Arg> &args) {
    return call_through_host(entry_, "serix_batch", args);
  }

  static OxHostModule *module_;
  static OxFUNCTION entry_;
  static SerixFunction engine_;
};

OxHostModule *LoadedModule::module_ = nullptr;
OxFUNCTION LoadedModule::entry_ = nullptr;
SerixFunction LoadedModule::engine_ = nullptr;

// The engine call the entry should make: MAX, alpha, p, q, x and the rows (slot 5: first row).
struct Direct {
  int max;
  double alpha;
  Row p, q, x;
  Rows y;
};

Row direct_values(SerixFunction serix, const Direct &d) {
  bool ok = false;
  Row out = call_serix(serix, ParameterBlock(d.max, d.alpha, d.p, d.q, d.x, d.y.empty() ? Row{} : d.y[0]),
                       d.y, &ok);
  EXPECT_TRUE(ok);
  return out;
}

// Rows of positive values of moderate size, different in every row and column.
Rows sample_rows(int rows, int cols) {
  Rows out(static_cast<std::size_t>(rows), Row(static_cast<std::size_t>(cols)));
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      out[i][j] = 0.05 + 0.13 * ((7 * i + 3 * j) % 17) + 0.01 * j;
  return out;
}

Rows first_columns(const Rows &rows, int n) {
  Rows out;
  for (const Row &r : rows) out.emplace_back(r.begin(), r.begin() + n);
  return out;
}

const Row x3 = {0.5, 0.3, 0.1};

struct CallCase {
  std::string name;
  std::vector<Arg> args;
  Direct direct;
};

std::vector<CallCase> call_cases() {
  const Rows y100 = sample_rows(100, 3), y4 = sample_rows(4, 3), y4x5 = sample_rows(4, 5);
  const Row x2 = {0.7, 0.2};
  const Rows y4x2 = sample_rows(4, 2);
  return {
      {"TypicalRequest",
       {Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(y100)},
       {10, 2.0, {1.5}, {3.0}, x3, y100}},
      {"FiveArgumentsHaveNoP",
       {Int(10), Dbl(2.0), RowVec({3.0}), RowVec(x3), Matrix(y4)},
       {10, 2.0, {}, {3.0}, x3, y4}},
      {"EmptyPIsNoP0x0",
       {Int(10), Dbl(2.0), Mat(0, 0), RowVec({3.0}), RowVec(x3), Matrix(y4)},
       {10, 2.0, {}, {3.0}, x3, y4}},
      {"EmptyPIsNoP1x0",
       {Int(10), Dbl(2.0), Mat(1, 0), RowVec({3.0}), RowVec(x3), Matrix(y4)},
       {10, 2.0, {}, {3.0}, x3, y4}},
      {"EmptyPIsNoP0x1",
       {Int(10), Dbl(2.0), Mat(0, 1), RowVec({3.0}), RowVec(x3), Matrix(y4)},
       {10, 2.0, {}, {3.0}, x3, y4}},
      {"XAsColumn",
       {Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), ColVec(x3), Matrix(y4)},
       {10, 2.0, {1.5}, {3.0}, x3, y4}},
      {"XAs2x3GivesFirstRow",
       {Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), Matrix({x3, {9.0, 8.0, 7.0}}), Matrix(y4)},
       {10, 2.0, {1.5}, {3.0}, x3, y4}},
      {"ParametersAsColumns",
       {Int(8), Dbl(1.0), ColVec({1.5, -0.5}), ColVec({3.0, 2.5}), RowVec(x3), Matrix(y4)},
       {8, 1.0, {1.5, -0.5}, {3.0, 2.5}, x3, y4}},
      {"YOneRowGivesOneValue",
       {Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix({y4[0]})},
       {10, 2.0, {1.5}, {3.0}, x3, {y4[0]}}},
      {"YNoRowsNoColumns",
       {Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Mat(0, 0)},
       {10, 2.0, {1.5}, {3.0}, x3, {}}},
      {"YNoRowsOneColumn",
       {Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Mat(0, 1)},
       {10, 2.0, {1.5}, {3.0}, x3, {}}},
      {"YMoreColumnsThanX",
       {Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(y4x5)},
       {10, 2.0, {1.5}, {3.0}, x3, first_columns(y4x5, 3)}},
      {"AlphaOneHalf",
       {Int(10), Dbl(0.5), RowVec({1.5}), RowVec({3.0}), RowVec(x2), Matrix(y4x2)},
       {10, 0.5, {1.5}, {3.0}, x2, y4x2}},
      {"MaxAsIntegralDouble",
       {Dbl(10.0), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(y4)},
       {10, 2.0, {1.5}, {3.0}, x3, y4}},
      {"AlphaAsInt",
       {Int(10), Int(2), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(y4)},
       {10, 2.0, {1.5}, {3.0}, x3, y4}},
      {"MaxZero",
       {Int(0), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(y4)},
       {0, 2.0, {1.5}, {3.0}, x3, y4}},
      // Any finite alpha is in the domain of the series.
      {"NegativeAlpha",
       {Int(9), Dbl(-0.75), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(y4)},
       {9, -0.75, {1.5}, {3.0}, x3, y4}},
      {"OneVariable",
       {Int(12), Dbl(1.0), Mat(0, 0), Mat(0, 0), RowVec({0.4}), ColVec({0.5, 1.0, 2.0})},
       {12, 1.0, {}, {}, {0.4}, {{0.5}, {1.0}, {2.0}}}},
  };
}

void PrintTo(const CallCase &c, std::ostream *os) { *os << c.name; }

class Calls : public LoadedModule, public ::testing::WithParamInterface<CallCase> {};

// The result is the ndeltaY x 1 column of exactly the engine's values for the parameter block.
TEST_P(Calls, ColumnOfTheEngineValues) {
  const CallCase &c = GetParam();
  const Outcome out = call(c.args);
  ASSERT_TRUE(out.returned) << out.error;
  ASSERT_EQ(out.type, OX_MATRIX);
  EXPECT_EQ(out.r, static_cast<int>(c.direct.y.size()));
  EXPECT_EQ(out.c, 1);
  EXPECT_EQ(bits(out.values), bits(direct_values(engine_, c.direct)));
}

INSTANTIATE_TEST_SUITE_P(Module, Calls, ::testing::ValuesIn(call_cases()),
                         [](const auto &info) { return info.param.name; });

// One variable, no parameters, alpha = 1: the series is the truncated exponential, so each row
// gives exp(-2 x) * sum_{k <= MAX} (x y)^k / k!, the identity behind the whole pipeline.
TEST_F(LoadedModule, OneVariableIsTruncatedExponential) {
  const double x = 0.4;
  const Row y = {0.5, 1.0, 2.0};
  const Outcome out = call({Int(12), Dbl(1.0), Mat(0, 0), RowVec({x}), ColVec(y)});
  ASSERT_TRUE(out.returned) << out.error;
  ASSERT_EQ(out.values.size(), y.size());
  for (std::size_t i = 0; i < y.size(); ++i) {
    double sum = 0, term = 1;
    for (int k = 0; k <= 12; ++k, term *= x * y[i] / k) sum += term;
    EXPECT_NEAR(out.values[i], std::exp(-2 * x) * sum, 1e-14) << "row " << i;
  }
}

// Faults: the call ends through the host with a message that says what is wrong; the result
// value is left untouched, and (under the leak checker) nothing stays allocated.
struct FaultCase {
  std::string name;
  std::vector<Arg> args;
  std::vector<std::string> message_parts;
};

std::vector<Arg> with(std::vector<Arg> args, std::size_t k, Arg a) {
  args[k] = std::move(a);
  return args;
}

std::vector<Arg> plus(std::vector<Arg> args, Arg a) {
  args.push_back(std::move(a));
  return args;
}

std::vector<FaultCase> fault_cases() {
  const std::vector<Arg> six = {Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3),
                                Matrix(sample_rows(2, 3))};
  const std::vector<Arg> five = {Int(10), Dbl(2.0), RowVec({3.0}), RowVec(x3),
                                 Matrix(sample_rows(2, 3))};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Row x30(30, 0.01);
  return {
      {"NoArguments", {}, {"0 arguments given", "expected 6", "or 5"}},
      {"FourArguments", {six.begin(), six.begin() + 4}, {"4 arguments given"}},
      {"SevenArguments", plus(six, Int(1)), {"7 arguments given"}},
      {"MaxNotIntegral", with(six, 0, Dbl(2.5)), {"argument 1 of 6 is a double (2.5)", "expected an int"}},
      {"MaxNaN", with(six, 0, Dbl(nan)), {"argument 1 of 6 is a double", "expected an int"}},
      {"MaxBeyondInt", with(six, 0, Dbl(3e9)), {"argument 1 of 6", "expected an int"}},
      {"MaxMatrix", with(six, 0, RowVec({10})), {"argument 1 of 6 is a 1 x 1 matrix, expected an int"}},
      {"AlphaMatrix", with(six, 1, RowVec({2.0})), {"argument 2 of 6 is a 1 x 1 matrix, expected a double"}},
      {"PScalar", with(six, 2, Dbl(1.5)), {"argument 3 of 6 is a double (1.5), expected a matrix"}},
      {"YScalar", with(six, 5, Int(1)), {"argument 6 of 6 is an int (1), expected a matrix"}},
      {"XScalarFiveArguments", with(five, 3, Dbl(0.5)), {"argument 4 of 5 is a double", "expected a matrix"}},
      {"QEmptyValue", with(six, 3, Empty()), {"argument 4 of 6 is an empty value, expected a matrix"}},
      {"YRowsShorterThanX", with(six, 5, Matrix(sample_rows(2, 2))),
       {"argument 6 (Y) has rows of 2 values but x gives 3"}},
      {"YRowsShorterThanXFiveArguments", with(five, 4, Matrix(sample_rows(1, 1))),
       {"argument 5 (Y) has rows of 1 values but x gives 3"}},
      {"YRowsShorterThanColumnX", with(with(six, 4, ColVec({1, 2, 3, 4})), 5, Matrix(sample_rows(2, 3))),
       {"x gives 4"}},
      {"XNoValues0x0", with(six, 4, Mat(0, 0)), {"argument 5 (x) gives no values (a 0 x 0 matrix)"}},
      {"XNoValues1x0", with(six, 4, Mat(1, 0)), {"argument 5 (x) gives no values (a 1 x 0 matrix)"}},
      {"XNoValues0x1", with(five, 3, Mat(0, 1)), {"argument 4 (x) gives no values (a 0 x 1 matrix)"}},
      {"PNoRowsTwoColumns", with(six, 2, Mat(0, 2)), {"argument 3 (p) is a 0 x 2 matrix", "gives no vector"}},
      {"QNoRowsFiveArguments", with(five, 2, Mat(0, 3)), {"argument 3 (q) is a 0 x 3 matrix"}},
      {"XNoRowsThreeColumns", with(six, 4, Mat(0, 3)), {"argument 5 (x) is a 0 x 3 matrix"}},
      {"YNoRowsThreeColumns", with(six, 5, Mat(0, 3)), {"argument 6 (Y) is a 0 x 3 matrix"}},
      {"MaxNegative", with(six, 0, Int(-1)), {"MAX must be 0 or more, got -1"}},
      {"AlphaNaN", with(six, 1, Dbl(nan)), {"alpha must be finite, got nan"}},
      {"AlphaInfinite", with(six, 1, Dbl(-std::numeric_limits<double>::infinity())),
       {"alpha must be finite, got -inf"}},
      {"MaxBeyondEngine", with(six, 0, Int(INT_MAX)), {"MAX must be at most 2147483645, got 2147483647"}},
      {"StorageBeyondSizes", {Int(1000), Dbl(1.0), RowVec({1.0}), RowVec({2.0}), RowVec(x30), RowVec(x30)},
       {"MAX = 1000 with 30 eigenvalues and 1 row needs more working storage than the engine can address"}},
  };
}

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class Faults : public LoadedModule, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndThroughTheHostWithAMessage) {
  const FaultCase &c = GetParam();
  const Outcome out = call(c.args);
  ASSERT_FALSE(out.returned);
  EXPECT_EQ(out.type, OX_EMPTY) << "the result was touched";
  EXPECT_EQ(out.error.rfind("serix_batch: ", 0), 0u) << out.error;
  for (const std::string &part : c.message_parts)
    EXPECT_NE(out.error.find(part), std::string::npos) << "message: " << out.error << "\nmissing: " << part;
}

INSTANTIATE_TEST_SUITE_P(Module, Faults, ::testing::ValuesIn(fault_cases()),
                         [](const auto &info) { return info.param.name; });

// Storage the engine cannot have: with 30 eigenvalues and MAX = 90 the Jack table of a single
// row needs about 94 GiB, more than any machine of ours holds, so the call is refused before
// anything is filled. It ends with the amount and the budget, and everything the
// entry allocated is released.
TEST_F(LoadedModule, StorageThatCannotBeHadIsReportedWithItsSize) {
  const Outcome out = call({Int(90), Dbl(1.0), RowVec({1.0}), RowVec({2.0}), RowVec(Row(30, 0.01)),
                            Matrix(sample_rows(25000, 30))});
  ASSERT_FALSE(out.returned);
  EXPECT_NE(out.error.find("MAX = 90 with 30 eigenvalues and 25000 rows needs at least "),
            std::string::npos)
      << out.error;
  EXPECT_NE(out.error.find(" GiB of working storage, more than the budget of "), std::string::npos)
      << out.error;
}

// The type checks convert in place, as the host does: the call sees an int MAX and a double
// alpha, and an argument array that remains valid host values.
TEST_F(LoadedModule, ChecksConvertArgumentsInPlace) {
  HostValues pv({Dbl(10.0), Int(2), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(sample_rows(2, 3))});
  OxVALUE rtn{};
  char error[512];
  ASSERT_TRUE(OxHostCall(entry_, "serix_batch", &rtn, pv.data(), pv.count(), error, sizeof error)) << error;
  EXPECT_EQ(pv[0].type, OX_INT);
  EXPECT_EQ(pv[0].t.ival, 10);
  EXPECT_EQ(pv[1].type, OX_DOUBLE);
  EXPECT_EQ(pv[1].t.dval, 2.0);
  OxHostFreeValue(&rtn);
}

// A result value that already holds a matrix is replaced, its old storage released by the host.
TEST_F(LoadedModule, ResultReplacesWhatTheValueHeld) {
  HostValues pv({Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(sample_rows(3, 3))});
  OxVALUE rtn{};
  ASSERT_TRUE(OxHostMakeMatrix(&rtn, 5, 5, nullptr));
  char error[512];
  ASSERT_TRUE(OxHostCall(entry_, "serix_batch", &rtn, pv.data(), pv.count(), error, sizeof error)) << error;
  EXPECT_EQ(rtn.t.mval.r, 3);
  EXPECT_EQ(rtn.t.mval.c, 1);
  OxHostFreeValue(&rtn);
}

// A host that cannot make the result matrix: the entry does not write into storage it was not
// given; it releases its own storage and ends the call with an error.
TEST_F(LoadedModule, ResultStorageThatCannotBeHadIsReported) {
  HostValues pv({Int(10), Dbl(2.0), RowVec({1.5}), RowVec({3.0}), RowVec(x3), Matrix(sample_rows(3, 3))});
  OxVALUE rtn{};
  char error[512];
  OxHostSetStorageLimit(1);
  const int returned = OxHostCall(entry_, "serix_batch", &rtn, pv.data(), pv.count(), error, sizeof error);
  OxHostSetStorageLimit(0);
  ASSERT_FALSE(returned);
  EXPECT_STREQ(error, "serix_batch: storage for the 3 x 1 result could not be had");
  EXPECT_EQ(rtn.t.mval.r, 0);
  OxHostFreeValue(&rtn);
}

} // namespace
} // namespace srx::test
