// Two extended values the same bit for bit: value, log|value|, sign, error and its log, the
// degree reached and both flags (NaN equals NaN, so rows of NaN input compare too).
#ifndef SERIX_TESTS_EXTENDED_EXTENDED_EQUALITY_H
#define SERIX_TESTS_EXTENDED_EXTENDED_EQUALITY_H

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include <serix/serix_extended.hpp>

namespace srx::test {

inline bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

inline ::testing::AssertionResult same_entry(const ExtendedValue &a, const ExtendedValue &b) {
  if (same(a.value, b.value) && same(a.log_abs, b.log_abs) && same(a.sign, b.sign) &&
      same(a.error, b.error) && same(a.log_error, b.log_error) && a.degree == b.degree &&
      a.converged == b.converged && a.rounding_limited == b.rounding_limited)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "value " << a.value << " / " << b.value << ", error "
                                       << a.error << " / " << b.error << ", degree " << a.degree
                                       << " / " << b.degree;
}

} // namespace srx::test

#endif
