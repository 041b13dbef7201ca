// A double-double number: value = hi + lo with |lo| <= ulp(hi)/2, about 106 significant bits.
//
// Built from error-free transformations in plain double arithmetic, without fused multiply-add
// (the project compiles with -ffp-contract=off): Knuth's TwoSum for sums and Dekker's split
// product for products, so every result repeats to the last bit. Each operation errs by at
// most a few units of 2^-106 relative; 2^-104 bounds it. The range is that of a double, and
// the split product needs |factors| below 2^996: the type is used only where every quantity of
// the series is known to stay well inside the double range.
#ifndef SERIX_DETAIL_DOUBLE_DOUBLE_H
#define SERIX_DETAIL_DOUBLE_DOUBLE_H

#include <cmath>

#include "detail/numbers/error_free.h"

namespace srx::detail {

class DoubleDouble {
public:
  static double unit_roundoff() noexcept { return 0x1p-104; }

  constexpr DoubleDouble() noexcept = default;
  constexpr DoubleDouble(double v) noexcept : hi_(v) {} // NOLINT: implicit by design
  constexpr DoubleDouble(double hi, double lo) noexcept : hi_(hi), lo_(lo) {}

  double hi() const noexcept { return hi_; }
  double lo() const noexcept { return lo_; }

  friend DoubleDouble operator+(DoubleDouble a, DoubleDouble b) noexcept {
    double s = 0.0, e = 0.0, t = 0.0, f = 0.0;
    two_sum(a.hi_, b.hi_, s, e);
    if (!std::isfinite(s)) return DoubleDouble(s);
    two_sum(a.lo_, b.lo_, t, f);
    e = e + t;
    quick_two_sum(s, e, s, e);
    e = e + f;
    quick_two_sum(s, e, s, e);
    return DoubleDouble(s, e);
  }
  friend DoubleDouble operator-(DoubleDouble a) noexcept { return DoubleDouble(-a.hi_, -a.lo_); }
  friend DoubleDouble operator-(DoubleDouble a, DoubleDouble b) noexcept { return a + (-b); }

  friend DoubleDouble operator*(DoubleDouble a, DoubleDouble b) noexcept {
    double p = 0.0, e = 0.0;
    two_product(a.hi_, b.hi_, p, e);
    if (!std::isfinite(p) || p == 0.0) return DoubleDouble(p);
    e = e + (a.hi_ * b.lo_ + a.lo_ * b.hi_);
    quick_two_sum(p, e, p, e);
    return DoubleDouble(p, e);
  }

  // Long division in three quotient digits: q1 = a/b in double, then the remainder's.
  friend DoubleDouble operator/(DoubleDouble a, DoubleDouble b) noexcept {
    const double q1 = a.hi_ / b.hi_;
    if (!std::isfinite(q1) || q1 == 0.0 || !std::isfinite(b.hi_)) return DoubleDouble(q1);
    DoubleDouble r = a - b * DoubleDouble(q1);
    const double q2 = r.hi_ / b.hi_;
    r = r - b * DoubleDouble(q2);
    const double q3 = r.hi_ / b.hi_;
    double s = 0.0, e = 0.0;
    quick_two_sum(q1, q2, s, e);
    return DoubleDouble(s, e) + DoubleDouble(q3);
  }

  friend DoubleDouble abs(DoubleDouble a) noexcept { return a.hi_ < 0.0 ? -a : a; }

private:
  // The error-free transformations (error_free.h), written into two doubles.
  static void two_sum(double a, double b, double &s, double &e) noexcept {
    const TwoDoubles r = srx::detail::two_sum(a, b);
    s = r.hi;
    e = r.lo;
  }
  static void quick_two_sum(double a, double b, double &s, double &e) noexcept {
    const TwoDoubles r = srx::detail::fast_two_sum(a, b);
    s = r.hi;
    e = r.lo;
  }
  static void two_product(double a, double b, double &p, double &e) noexcept {
    const TwoDoubles r = srx::detail::two_product(a, b);
    p = r.hi;
    e = r.lo;
  }

  double hi_ = 0.0;
  double lo_ = 0.0;
};

// The recurrences' number-type functions (number.h) for DoubleDouble. An infinity is kept (it
// makes the row's estimate infinite, and the row goes on to a wider type); underflow is left
// to the caller's bound on the quantities of the series.
inline DoubleDouble cap_infinite(DoubleDouble v) noexcept { return v; }
inline bool is_zero(DoubleDouble v) noexcept { return v.hi() == 0.0; }
inline bool is_finite_number(DoubleDouble v) noexcept { return std::isfinite(v.hi()); }
inline bool is_nan_number(DoubleDouble v) noexcept { return std::isnan(v.hi()); }
inline DoubleDouble magnitude(DoubleDouble v) noexcept { return abs(v); }
inline bool below_normal(DoubleDouble) noexcept { return false; }

} // namespace srx::detail

#endif
