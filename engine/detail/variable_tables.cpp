/*
 * Sizes and fills the prefix, power and Jack tables of one variable set: compute gives the sizes,
 * and init_variable_tables writes into arrays the caller has allocated from them.
 */
#include "detail/variable_tables.h"

#include "detail/buffer.h"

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

void init_variable_tables(const TableShape &shape, const double *v, double *prod, double *pw,
                          double *S) noexcept {
  const int n = shape.n;
  // For MAX = 3 the stride is 5, so the square of v_2 (e = 3) sits at 5*2 + 3 = 13; index 0 of
  // each row is not written.
  const std::size_t stride = static_cast<std::size_t>(shape.max) + 2;
  prod[1] = v[0];
  for (int m = 2; m <= n; ++m) prod[m] = v[m - 1] * prod[m - 1];
  for (int m = 1; m <= n; ++m) {
    double *row = pw + stride * static_cast<std::size_t>(m);
    row[1] = 1.0;
    for (std::size_t e = 2; e <= static_cast<std::size_t>(shape.max) + 1; ++e)
      row[e] = v[m - 1] * row[e - 1];
  }
  for (int m = 1; m <= n; ++m) S[static_cast<std::size_t>(n) + static_cast<std::size_t>(m) - 1] = 1.0;
}

} // namespace srx::detail
