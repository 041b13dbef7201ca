// The host library on its own: the conversions of the type checks, errors unwinding to the
// innermost call site, result storage that cannot be had, and modules found by exact name.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "host_values.h"

namespace srx::test {
namespace {

// Extension functions used by the tests. They hold nothing that needs releasing when a service
// unwinds, as every extension must.
int requested_type = OX_INT;

extern "C" void check_first(OxVALUE *, OxVALUE *pv, int) { OxLibCheckType(requested_type, pv, 0, 0); }

extern "C" void check_four(OxVALUE *, OxVALUE *pv, int) { OxLibCheckType(OX_MATRIX, pv, 0, 3); }

extern "C" void raise_inner(OxVALUE *, OxVALUE *, int) { OxLibRaiseError("inner failed with %d", 7); }

std::string inner_error;
int inner_returned = -1;

// Calls a failing function, then goes on to fail itself: each error reaches its own call site.
extern "C" void raise_after_nested_call(OxVALUE *rtn, OxVALUE *pv, int cArg) {
  char error[128];
  inner_returned = OxHostCall(raise_inner, "inner", rtn, pv, cArg, error, sizeof error);
  inner_error = error;
  OxLibRaiseError("outer failed");
}

struct Conversion {
  std::string name;
  int requested;
  Arg given;
  bool accepted;
  int type_after;  // when accepted
  double value_after;
};

const double inf = std::numeric_limits<double>::infinity();

std::vector<Conversion> conversions() {
  return {
      {"IntIsInt", OX_INT, Int(-7), true, OX_INT, -7},
      {"IntegralDoubleIsInt", OX_INT, Dbl(10.0), true, OX_INT, 10},
      {"NegativeZeroIsIntZero", OX_INT, Dbl(-0.0), true, OX_INT, 0},
      {"LargestIntFromDouble", OX_INT, Dbl(2147483647.0), true, OX_INT, INT_MAX},
      {"SmallestIntFromDouble", OX_INT, Dbl(-2147483648.0), true, OX_INT, INT_MIN},
      {"DoubleAboveIntRange", OX_INT, Dbl(2147483648.0), false, 0, 0},
      {"DoubleBelowIntRange", OX_INT, Dbl(-2147483649.0), false, 0, 0},
      {"FractionIsNotInt", OX_INT, Dbl(2.5), false, 0, 0},
      {"TinyFractionIsNotInt", OX_INT, Dbl(1e-300), false, 0, 0},
      {"NaNIsNotInt", OX_INT, Dbl(std::numeric_limits<double>::quiet_NaN()), false, 0, 0},
      {"InfinityIsNotInt", OX_INT, Dbl(inf), false, 0, 0},
      {"MatrixIsNotInt", OX_INT, RowVec({3}), false, 0, 0},
      {"DoubleIsDouble", OX_DOUBLE, Dbl(0.1), true, OX_DOUBLE, 0.1},
      {"IntIsDouble", OX_DOUBLE, Int(INT_MIN), true, OX_DOUBLE, -2147483648.0},
      {"MatrixIsNotDouble", OX_DOUBLE, Mat(1, 1, {0.5}), false, 0, 0},
      {"MatrixIsMatrix", OX_MATRIX, Mat(2, 2, {1, 2, 3, 4}), true, OX_MATRIX, 0},
      {"IntIsNotMatrix", OX_MATRIX, Int(1), false, 0, 0},
      {"DoubleIsNotMatrix", OX_MATRIX, Dbl(1), false, 0, 0},
      {"EmptyIsNotDouble", OX_DOUBLE, Empty(), false, 0, 0},
      {"StringIsString", OX_STRING, Str("series"), true, OX_STRING, 0},
      {"NumberTextIsNotDouble", OX_DOUBLE, Str("1.5"), false, 0, 0},
      {"NumberTextIsNotInt", OX_INT, Str("3"), false, 0, 0},
      {"StringIsNotMatrix", OX_MATRIX, Str(""), false, 0, 0},
      {"IntIsNotString", OX_STRING, Int(1), false, 0, 0},
      {"MatrixIsNotString", OX_STRING, RowVec({1}), false, 0, 0},
  };
}

void PrintTo(const Conversion &c, std::ostream *os) { *os << c.name; }

class Conversions : public ::testing::TestWithParam<Conversion> {};

TEST_P(Conversions, CheckAcceptsConvertingOrUnwinds) {
  const Conversion &c = GetParam();
  requested_type = c.requested;
  HostValues pv({c.given});
  OxVALUE rtn{};
  char error[256];
  const bool returned = OxHostCall(check_first, "f", &rtn, pv.data(), 1, error, sizeof error) != 0;
  ASSERT_EQ(returned, c.accepted) << error;
  if (!returned) {
    EXPECT_EQ(std::string(error).rfind("f: argument 1 of 1 is ", 0), 0u) << error;
    const char *expected = c.requested == OX_INT      ? "expected an int"
                           : c.requested == OX_DOUBLE ? "expected a double"
                           : c.requested == OX_STRING ? "expected a string"
                                                      : "expected a matrix";
    EXPECT_NE(std::string(error).find(expected), std::string::npos) << error;
    return;
  }
  EXPECT_EQ(pv[0].type, c.type_after);
  if (c.type_after == OX_INT) {
    EXPECT_EQ(pv[0].t.ival, static_cast<int>(c.value_after));
  } else if (c.type_after == OX_DOUBLE) {
    EXPECT_EQ(pv[0].t.dval, c.value_after);
  } else if (c.type_after == OX_STRING) {
    EXPECT_EQ(std::string(OxStr(pv.data(), 0), static_cast<std::size_t>(OxStrLen(pv.data(), 0))),
              c.given.text);
    EXPECT_EQ(OxStr(pv.data(), 0)[OxStrLen(pv.data(), 0)], '\0');
  }
}

INSTANTIATE_TEST_SUITE_P(Layer, Conversions, ::testing::ValuesIn(conversions()),
                         [](const auto &info) { return info.param.name; });

// A range beyond the arguments of the call names the first missing position.
TEST(Layer, CheckBeyondTheArgumentsReportsTheMissingOne) {
  HostValues pv({RowVec({1}), RowVec({2})});
  OxVALUE rtn{};
  char error[256];
  ASSERT_FALSE(OxHostCall(check_four, "g", &rtn, pv.data(), 2, error, sizeof error));
  EXPECT_STREQ(error, "g: argument 3 is missing (2 given), expected a matrix");
}

// Nested calls: the inner error ends only the inner call, the outer one then ends on its own.
TEST(Layer, ErrorsUnwindToTheInnermostCall) {
  OxVALUE rtn{};
  char error[256];
  inner_returned = -1;
  ASSERT_FALSE(OxHostCall(raise_after_nested_call, "outer", &rtn, nullptr, 0, error, sizeof error));
  EXPECT_EQ(inner_returned, 0);
  EXPECT_EQ(inner_error, "inner: inner failed with 7");
  EXPECT_STREQ(error, "outer: outer failed");
}

TEST(Layer, ErrorOutsideAnyCallAborts) {
  EXPECT_DEATH(OxLibRaiseError("nobody listens"), "error outside any host call: nobody listens");
}

// Result storage that cannot be had leaves a 0 x 0 matrix (and releases the old value); sizes
// beyond size_t are refused without an allocation, 2^50 bytes by the allocator.
TEST(Layer, ResultStorageThatCannotBeHadLeavesEmptyMatrix) {
  const int shapes[][2] = {{INT_MAX, INT_MAX}, {1 << 30, 1 << 17}, {-1, 1}, {1, -1}};
  for (const auto &s : shapes) {
    OxVALUE rtn{};
    ASSERT_TRUE(OxHostMakeMatrix(&rtn, 2, 2, nullptr));
    OxLibValMatMalloc(&rtn, s[0], s[1]);
    EXPECT_EQ(rtn.type, OX_MATRIX);
    EXPECT_EQ(rtn.t.mval.r, 0) << s[0] << " x " << s[1];
    EXPECT_EQ(rtn.t.mval.c, 0);
    EXPECT_EQ(rtn.t.mval.data, nullptr);
    OxHostFreeValue(&rtn);
  }
}

// Matrices hold their values in rows reachable through data[i][j], with rows c apart.
TEST(Layer, MatrixRowsHoldTheValuesInRowOrder) {
  OxVALUE m{};
  ASSERT_TRUE(OxHostMakeMatrix(&m, 2, 3, Row{1, 2, 3, 4, 5, 6}.data()));
  EXPECT_EQ(m.t.mval.data[0][2], 3);
  EXPECT_EQ(m.t.mval.data[1][0], 4);
  EXPECT_EQ(m.t.mval.data[1] - m.t.mval.data[0], 3);
  OxHostFreeValue(&m);
  EXPECT_EQ(m.type, OX_EMPTY);
  EXPECT_FALSE(OxHostMakeMatrix(&m, -1, 2, nullptr));
  EXPECT_EQ(m.type, OX_EMPTY);
}

TEST(Layer, ModulesAreFoundByPathAndFunctionsByExactName) {
  char error[512];
  EXPECT_EQ(OxHostLoadModule("/nonexistent/serix_batch.so", error, sizeof error), nullptr);
  EXPECT_EQ(std::string(error).rfind("cannot load /nonexistent/serix_batch.so: ", 0), 0u) << error;
  OxHostModule *m = OxHostLoadModule(SERIX_BATCH_MODULE, error, sizeof error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_NE(OxHostFindFunction(m, "serix_batch"), nullptr);
  EXPECT_NE(OxHostFindSymbol(m, "serix"), nullptr);
  // (A look-up through the module's handle also searches what it links, so the host services
  // are found that way; that the module itself defines only its two entry points is checked on
  // its symbol table.)
  for (const char *name : {"serix_batch_", "_serix_batch", "Serix_batch", "serix_batch@12",
                           "describe_engine_failure"})
    EXPECT_EQ(OxHostFindFunction(m, name), nullptr) << name;
  OxHostCloseModule(m);
}

} // namespace
} // namespace srx::test
