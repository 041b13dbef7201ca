// What the generic recurrences ask of a number type beyond + - * /, for double. A type with a
// wider range provides the same functions for itself (found by argument-dependent lookup).
#ifndef SERIX_DETAIL_NUMBER_H
#define SERIX_DETAIL_NUMBER_H

#include <cfloat>
#include <cmath>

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

} // namespace srx::detail

#endif
