// The number-type contract of the generic recurrences (the traversal's coefficients and
// factors, the tables of the variables, the plan over another type), and what it is for double.
//
// A type T is carried through the recurrences when it is a SeriesNumber: a trivially copyable
// value (the engine's buffers copy it as bytes) made from a double, with + - * / among its own
// values, and these functions, found by argument-dependent lookup for the engine's own types:
//
//   is_zero(v)           v is exactly 0 (for a type with several parts: all of them). A zero
//                        coefficient ends a branch of the traversal;
//   is_finite_number(v)  no part is infinite or NaN;
//   is_nan_number(v)     some part is NaN (a term whose product is NaN is left out);
//   below_normal(v)      v lost digits to underflow: nonzero and below the normal range (false
//                        for a type with an unbounded exponent);
//   magnitude(v)         |v|, for the sums of |terms| (component-wise for a type with parts:
//                        a bound on every part of a sum of such values);
//   cap_infinite(v)      the cap of the type's range: double caps an infinite value at 1e308,
//                        a type with an unbounded exponent returns v.
//
// double, DoubleDouble, Scaled, WideFloat<L> and the jets of derivatives (Dual, SubsetJet)
// satisfy it; a new type states its functions beside its definition.
#ifndef SERIX_DETAIL_NUMBER_H
#define SERIX_DETAIL_NUMBER_H

#include <cfloat>
#include <cmath>
#include <concepts>
#include <type_traits>

namespace srx::detail {

inline bool is_zero(double v) noexcept { return v == 0.0; }
inline bool is_finite_number(double v) noexcept { return std::isfinite(v); }
inline bool is_nan_number(double v) noexcept { return std::isnan(v); }
inline double magnitude(double v) noexcept { return std::fabs(v); }
// Nonzero and below the normal range: a value that lost digits to underflow.
inline bool below_normal(double v) noexcept { return v != 0.0 && std::fabs(v) < DBL_MIN; }
// p = a*b lost digits to underflow: below the normal range, or 0 although neither factor is
// (a factor that is exactly 0 makes a true zero). NaN and infinite products are not underflows.
inline bool product_underflowed(double a, double b, double p) noexcept {
  return std::fabs(p) < DBL_MIN && (p != 0.0 || (a != 0.0 && b != 0.0));
}
// The cap of the double range: an infinite value, of either sign, becomes +1e308.
inline double cap_infinite(double v) noexcept { return std::isinf(v) ? 1e308 : v; }

template <class T>
concept SeriesNumber = std::is_trivially_copyable_v<T> && std::constructible_from<T, double> &&
                       requires(const T a, const T b) {
                         { a + b } -> std::convertible_to<T>;
                         { a - b } -> std::convertible_to<T>;
                         { a * b } -> std::convertible_to<T>;
                         { a / b } -> std::convertible_to<T>;
                         { is_zero(a) } -> std::same_as<bool>;
                         { is_finite_number(a) } -> std::same_as<bool>;
                         { is_nan_number(a) } -> std::same_as<bool>;
                         { below_normal(a) } -> std::same_as<bool>;
                         { magnitude(a) } -> std::convertible_to<T>;
                         { cap_infinite(a) } -> std::convertible_to<T>;
                       };

static_assert(SeriesNumber<double>);

} // namespace srx::detail

#endif
