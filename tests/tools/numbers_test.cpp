// Strict reading of numbers: exactly the decimal forms of a double are accepted.
#include <gtest/gtest.h>

#include <string>

#include "numbers.h"

namespace srx::test {
namespace {

using cli::NumberFault;

// Runs cli::parse_double over a table of tokens, each paired with the fault it must report and, on
// success, the exact double. Separate tests cover cli::parse_list, which also reports where the
// bad token stands, and cli::parse_int.
struct NumberCase {
  const char *name, *text;
  NumberFault fault;
  double value;
};

void PrintTo(const NumberCase &c, std::ostream *os) { *os << c.name; }

class StrictNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(StrictNumber, AcceptsOnlyAWholeToken) {
  const NumberCase &c = GetParam();
  // A marker that equals no value in the table, not even the 0 of the failing rows, so a write on
  // failure would show.
  double v = -12345.0;
  EXPECT_EQ(cli::parse_double(c.text, v), c.fault);
  if (c.fault == NumberFault::none) EXPECT_EQ(v, c.value);
  else EXPECT_EQ(v, -12345.0); // untouched
}

// The last column is compared only where the fault is none. Tiny numbers divide in two: 4e-320 is
// still a subnormal double and is accepted, while 1e-400 would become zero and is out of range.
const NumberCase number_cases[] = {
    {"plain", "0.1", NumberFault::none, 0.1},
    {"leading_plus", "+2.5", NumberFault::none, 2.5},
    {"negative", "-3e-2", NumberFault::none, -0.03},
    {"leading_point", ".5", NumberFault::none, 0.5},
    {"subnormal", "4e-320", NumberFault::none, 4e-320},
    {"empty", "", NumberFault::empty, 0},
    {"trailing_letter", "1.5x", NumberFault::malformed, 0},
    {"dangling_exponent", "1e", NumberFault::malformed, 0},
    {"two_signs", "+-1", NumberFault::malformed, 0},
    {"lone_sign", "+", NumberFault::malformed, 0},
    {"hex", "0x10", NumberFault::malformed, 0},
    {"inner_space", "1 2", NumberFault::malformed, 0},
    {"overflow", "1e400", NumberFault::out_of_range, 0},
    {"underflow_to_zero", "1e-400", NumberFault::out_of_range, 0},
    {"infinity", "inf", NumberFault::not_finite, 0},
    {"not_a_number", "-nan", NumberFault::not_finite, 0},
};

INSTANTIATE_TEST_SUITE_P(Tokens, StrictNumber, ::testing::ValuesIn(number_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StrictList, SeparatorsAndFaultColumns) {
  std::vector<double> v;
  EXPECT_EQ(cli::parse_list(" 1, 2\t3 ,4 ", v).fault, NumberFault::none);
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4}));
  // v still holds 1 to 4 here, so a blank list has to clear it.
  EXPECT_EQ(cli::parse_list("   ", v).fault, NumberFault::none);
  EXPECT_TRUE(v.empty());
  const cli::ListFault f = cli::parse_list("1, 2, 3y", v);
  EXPECT_EQ(f.fault, NumberFault::malformed);
  // Columns count from 1 and point at the start of the token: the 3 of "3y" is the seventh
  // character.
  EXPECT_EQ(f.column, 7u);
  EXPECT_EQ(f.token, "3y");
  // The empty item before the comma is the fault.
  EXPECT_EQ(cli::parse_list(",1", v).column, 1u);
}

TEST(StrictInt, WholeNumbersOnly) {
  long long v = 0;
  EXPECT_EQ(cli::parse_int("10", v), NumberFault::none);
  EXPECT_EQ(v, 10);
  EXPECT_EQ(cli::parse_int("2.5", v), NumberFault::not_integer);
  // Refused for its form although its value is the whole number 1000.
  EXPECT_EQ(cli::parse_int("1e3", v), NumberFault::not_integer);
  EXPECT_EQ(cli::parse_int("ten", v), NumberFault::malformed);
  EXPECT_EQ(cli::parse_int("99999999999999999999", v), NumberFault::out_of_range);
}

} // namespace
} // namespace srx::test
