// The powers t^0 .. t^max of a double in Scaled, each correct to the rounding of a double: a
// running product in long double (64 significant bits), kept in range by splitting off powers
// of two whenever it leaves [2^-4000, 2^4000], so that no power overflows or underflows
// however large max is.
#ifndef SERIX_DETAIL_NUMBERS_SCALED_POWERS_H
#define SERIX_DETAIL_NUMBERS_SCALED_POWERS_H

#include <cmath>
#include <cstdint>

#include "detail/numbers/scaled.h"

namespace srx::detail {

inline void scaled_powers(double t, int max, Scaled *out) noexcept {
  long double v = 1.0L;
  std::int64_t e2 = 0;
  for (int k = 0; k <= max; ++k) {
    int e = 0;
    const long double f = std::frexp(v, &e);
    out[k] = Scaled(static_cast<double>(f)).times_power_of_two(e2 + e);
    v *= static_cast<long double>(t);
    if (v != 0.0L && (std::fabs(v) > 0x1p+4000L || std::fabs(v) < 0x1p-4000L)) {
      v = std::frexp(v, &e);
      e2 += e;
    }
  }
}

} // namespace srx::detail

#endif
