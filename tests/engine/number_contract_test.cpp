// Every number type the recurrences are carried through meets their contract (SeriesNumber),
// and a type that lacks one of its functions does not: the contract is checked where a
// generic template is named, not deep inside its instantiation.
#include <gtest/gtest.h>

#include "detail/numbers/double_double.h"
#include "detail/numbers/jet.h"
#include "detail/numbers/number.h"
#include "detail/numbers/scaled.h"
#include "detail/numbers/wide_float.h"
#include "detail/series/traversal.h"

namespace srx::detail {
namespace {

static_assert(SeriesNumber<double>);
static_assert(SeriesNumber<DoubleDouble>);
static_assert(SeriesNumber<Scaled>);
static_assert(SeriesNumber<WideFloat<2>>);
static_assert(SeriesNumber<WideFloat<16>>);
static_assert(SeriesNumber<Dual<3>>);
static_assert(SeriesNumber<SubsetJet<2>>);

// Arithmetic and a double constructor, but no range functions: not a number of the series.
struct NoRangeFunctions {
  double v;
  explicit NoRangeFunctions(double d) : v(d) {}
};
NoRangeFunctions operator+(NoRangeFunctions a, NoRangeFunctions b) { return NoRangeFunctions(a.v + b.v); }
NoRangeFunctions operator-(NoRangeFunctions a, NoRangeFunctions b) { return NoRangeFunctions(a.v - b.v); }
NoRangeFunctions operator*(NoRangeFunctions a, NoRangeFunctions b) { return NoRangeFunctions(a.v * b.v); }
NoRangeFunctions operator/(NoRangeFunctions a, NoRangeFunctions b) { return NoRangeFunctions(a.v / b.v); }
static_assert(!SeriesNumber<NoRangeFunctions>);
static_assert(!SeriesNumber<int *>);

template <class T> constexpr bool traversal_of = requires { typename BasicTraversal<T>; };
static_assert(traversal_of<DoubleDouble>);

TEST(NumberContract, TheTraversalNamesOnlyNumbersOfTheSeries) {
  EXPECT_TRUE(traversal_of<double>);
  EXPECT_FALSE(traversal_of<NoRangeFunctions>);
}

} // namespace
} // namespace srx::detail
