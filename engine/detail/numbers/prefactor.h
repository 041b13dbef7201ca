// The prefactor exp(-2 (x_1 + ... + x_n)), formed as the product of the factors exp(2 (-x_k))
// taken in order, starting from 1.
#ifndef SERIX_DETAIL_PREFACTOR_H
#define SERIX_DETAIL_PREFACTOR_H

#include "detail/numbers/exp.h"

namespace srx::detail {

inline double prefactor(const double *x, int n) noexcept {
  double firstfac = 1.0;
  for (int k = 0; k < n; ++k) firstfac = firstfac * exp_correctly_rounded(2.0 * (-x[k]));
  return firstfac;
}

} // namespace srx::detail

#endif
