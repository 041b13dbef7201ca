// Error-free transformations of doubles: a sum or a product written exactly as its rounded
// value plus the rounding error, each a double. They rely on every operation being rounded to
// double once (no fused multiply-add: the engine compiles with -ffp-contract=off, and no x87
// extended precision).
#ifndef SERIX_DETAIL_ERROR_FREE_H
#define SERIX_DETAIL_ERROR_FREE_H

namespace srx::detail {

// hi + lo, |lo| <= ulp(hi)/2: a double-double value, or the exact result of one operation.
struct TwoDoubles {
  double hi;
  double lo;
};

// hi + lo == a + b exactly, hi = RN(a + b) (Knuth), for any a, b whose sum does not overflow.
inline TwoDoubles two_sum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// As two_sum, for |a| >= |b| or a = 0 (Dekker): three operations instead of six.
inline TwoDoubles fast_two_sum(double a, double b) noexcept {
  const double s = a + b;
  return {s, b - (s - a)};
}

// hi + lo == a * b exactly, hi = RN(a * b) (Dekker's product, each factor split by Veltkamp
// into halves of at most 26 significant bits), for |a|, |b| < 2^996 and a product away from
// underflow.
inline TwoDoubles two_product(double a, double b) noexcept {
  constexpr double splitter = 134217729.0; // 2^27 + 1
  const double ca = splitter * a, cb = splitter * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  const double p = a * b;
  return {p, (((ah * bh - p) + ah * bl) + al * bh) + al * bl};
}

} // namespace srx::detail

#endif
