/*
 * Derives the three table sizes with overflow-checked arithmetic; the chain stops at the first
 * failure, so after false the later sizes may be stale.
 */
#include "detail/series/variable_tables.h"

#include "detail/memory/buffer.h"

namespace srx::detail {

bool TableShape::compute(int n_, int max_, int w_) noexcept {
  n = n_;
  max = max_;
  w = w_;
  const auto un = static_cast<std::size_t>(n_);
  return checked_mul(static_cast<std::size_t>(w_) + 1, un, jack) &&
         checked_mul(un + 1, static_cast<std::size_t>(max_) + 2, power) &&
         checked_add(un, 1, prefix);
}

} // namespace srx::detail
