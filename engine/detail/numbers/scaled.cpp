#include "detail/numbers/scaled.h"

#include "detail/numbers/error_free.h"
#include "detail/numbers/exp.h"

namespace srx::detail {

Scaled exp_scaled(double y) noexcept {
  if (std::isnan(y)) return Scaled(y);
  if (y >= -700.0 && y <= 700.0) return Scaled(exp_correctly_rounded(y));
  // Beyond 2^52 the result's exponent leaves every range of interest; 0 or inf.
  if (y < -0x1p52) return Scaled(0.0);
  if (y > 0x1p52) return Scaled(HUGE_VAL);
  // ln 2 = ln2_a + ln2_b to about 106 bits.
  constexpr double ln2_a = 0x1.62e42fefa39efp-1;
  constexpr double ln2_b = 0x1.abc9e3b39803fp-56;
  const double k = std::nearbyint(y / ln2_a);
  const TwoDoubles kl = two_product(k, ln2_a);
  const double hi = kl.hi, lo = kl.lo;
  // y - hi is exact (Sterbenz: the two are within a factor 2 of each other).
  const double r = ((y - hi) - lo) - k * ln2_b;
  return Scaled(exp_correctly_rounded(r)).times_power_of_two(static_cast<std::int64_t>(k));
}

} // namespace srx::detail
