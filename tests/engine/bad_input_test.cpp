// Arguments outside the engine's data model give a null result, never a fault (the sanitizer
// build checks that nothing out of bounds is touched on the way).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include <serix/serix.h>

namespace srx::test {
namespace {

// A valid parameter block and batch that each case breaks in one way.
struct Call {
  double max = 4, alpha = 2.0;
  double p[1] = {1.5}, q[1] = {3.0}, x[3] = {0.5, 0.3, 0.1};
  double row0[3] = {1, 2, 3}, row1[3] = {0.5, 0.5, 0.5};
  const double *rows[2] = {row0, row1};
  const double *prhs[6] = {&max, &alpha, p, q, x, row0};
  int num_prhs[6] = {1, 1, 1, 1, 3, 3};
  const double *const *Y = rows;
  int ndeltaY = 2;

  double *run() { return serix(6, Y, prhs, num_prhs, ndeltaY); }
};

struct BadCase {
  const char *name;
  std::function<void(Call &)> breaks;
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, GivesANullResult) {
  Call ok;
  double *good = ok.run();
  ASSERT_NE(good, nullptr);  // the unbroken call works
  std::free(good);
  Call c;
  GetParam().breaks(c);
  double *res = c.run();
  EXPECT_EQ(res, nullptr);
  std::free(res);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInput,
    ::testing::Values(
        BadCase{"null_prhs", [](Call &c) { c.prhs[0] = nullptr; }},
        BadCase{"null_alpha", [](Call &c) { c.prhs[1] = nullptr; }},
        // The series has no value at a NaN or infinite alpha (a finite alpha of any sign is
        // in the domain).
        BadCase{"nan_alpha", [](Call &c) { c.alpha = NAN; }},
        BadCase{"infinite_alpha", [](Call &c) { c.alpha = std::numeric_limits<double>::infinity(); }},
        BadCase{"negative_infinite_alpha", [](Call &c) { c.alpha = -std::numeric_limits<double>::infinity(); }},
        BadCase{"nan_max", [](Call &c) { c.max = NAN; }},
        BadCase{"negative_max", [](Call &c) { c.max = -1.0; }},
        BadCase{"infinite_max", [](Call &c) { c.max = std::numeric_limits<double>::infinity(); }},
        BadCase{"max_beyond_int", [](Call &c) { c.max = 3e9; }},
        BadCase{"no_variables", [](Call &c) { c.num_prhs[4] = 0; }},
        BadCase{"negative_variable_count", [](Call &c) { c.num_prhs[4] = -3; }},
        BadCase{"negative_numerator_count", [](Call &c) { c.num_prhs[2] = -1; }},
        BadCase{"negative_denominator_count", [](Call &c) { c.num_prhs[3] = INT_MIN; }},
        BadCase{"null_numerators_with_count", [](Call &c) { c.prhs[2] = nullptr; }},
        BadCase{"null_denominators_with_count", [](Call &c) { c.prhs[3] = nullptr; }},
        BadCase{"null_x", [](Call &c) { c.prhs[4] = nullptr; }},
        BadCase{"negative_row_count", [](Call &c) { c.ndeltaY = -1; }},
        BadCase{"null_row_array", [](Call &c) { c.Y = nullptr; }},
        BadCase{"null_row", [](Call &c) { c.rows[1] = nullptr; }},
        // Storage whose size does not fit the arithmetic: refused before any table is filled.
        BadCase{"directory_too_large", [](Call &c) { c.max = 1e6; c.num_prhs[4] = 3; }},
        BadCase{"max_at_int_limit", [](Call &c) {
                  c.max = SERIX_MAX_DEGREE_LIMIT;
                  c.num_prhs[4] = 1;
                }}),
    [](const auto &info) { return std::string(info.param.name); });

// Null pointers are fine where the count is 0, and a null row array is fine with no rows.
TEST(BadInput, NullIsAcceptedWhereNothingIsRead) {
  Call c;
  c.prhs[2] = nullptr;
  c.num_prhs[2] = 0;
  c.prhs[3] = nullptr;
  c.num_prhs[3] = 0;
  c.prhs[5] = nullptr;
  c.num_prhs[0] = c.num_prhs[1] = c.num_prhs[5] = -7;  // counts of slots 0, 1 and 5 are not read
  double *res = c.run();
  EXPECT_NE(res, nullptr);
  std::free(res);
  c.Y = nullptr;
  c.ndeltaY = 0;
  res = c.run();
  EXPECT_NE(res, nullptr);
  std::free(res);
}

} // namespace
} // namespace srx::test
