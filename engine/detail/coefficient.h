// The series coefficient of a partition, updated by one ratio per added box.
//
// With kt[j] = alpha*kappa_j - j (a running sum, never recomputed), the coefficient
//     z = [prod_j (p_j)_kappa / prod_j (q_j)_kappa] * alpha^|kappa| * c'_kappa / (c_kappa J_kappa(1^n))
// changes, when a box is added to row h (column kappa_h after the increment), by
//     alpha (kappa_h alpha) prod_j (p_j + c) / [ ((h + kt_h) + 1) (alpha c + n) prod_j (q_j + c) ]
//     * prod_{j<h} (kt_j - kt_h) / (kt_j - kt_h - 1)        (kt_h before the update)
//     * prod_{j<h} (kt_j - kt_h') / (1 + kt_j - kt_h')      (kt_h' = kt_h + alpha, after it)
// where c = kappa_h - 1 - (h - 1)/alpha is the content of the new box. The first factor is the
// Pochhammer ratio and the factor of J(1^n); the two products are the hook-length ratios of
// c'/c. The grouping of every product below fixes the rounding and must not change.
#ifndef SERIX_DETAIL_COEFFICIENT_H
#define SERIX_DETAIL_COEFFICIENT_H

#include <cmath>

namespace srx::detail {

// The cap: an infinite value, of either sign, becomes +1e308.
inline double cap_infinite(double v) noexcept { return std::isinf(v) ? 1e308 : v; }

// One coefficient step at level h, with kappa_h = l[h] already incremented. Advances kt[h] by
// alpha and returns the new coefficient from the previous one, z_prev.
inline double coefficient_step(int kappa_h, int h, int n, double alpha, const double *p, int np,
                               const double *q, int nq, double *kt, double z_prev) noexcept {
  const double c = (static_cast<double>(kappa_h) + static_cast<double>(1 - h) / alpha) - 1.0;
  double zn = alpha;
  double dn = (static_cast<double>(h) + kt[h]) + 1.0;
  for (int j = 0; j < np; ++j) zn = (p[j] + c) * zn;
  for (int j = 0; j < nq; ++j) dn = (q[j] + c) * dn;
  zn = (static_cast<double>(kappa_h) * alpha) * zn;
  dn = (alpha * c + static_cast<double>(n)) * dn;
  for (int j = 1; j < h; ++j) {
    const double t = kt[j] - kt[h];
    zn = zn * t;
    dn = (t - 1.0) * dn;
  }
  zn = zn / dn;
  dn = 1.0;
  kt[h] = kt[h] + alpha;
  for (int j = 1; j < h; ++j) {
    const double t = kt[j] - kt[h];
    zn = zn * t;
    dn = (1.0 + t) * dn;
  }
  return cap_infinite((zn / dn) * z_prev);
}

} // namespace srx::detail

#endif
