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
//
// Generic over the number type T (double, or a type with a wider range or precision that
// provides +, -, *, / and construction from double); T = double is the engine's arithmetic.
#ifndef SERIX_DETAIL_COEFFICIENT_H
#define SERIX_DETAIL_COEFFICIENT_H

#include <cmath>

#include "detail/numbers/number.h"

namespace srx::detail {

// The cap of the double range is cap_infinite (number.h): an infinite value, of either sign,
// becomes +1e308. A number type with an unbounded exponent has no such cap (its infinities come
// only from a division by zero or infinite inputs, and are kept), so its cap_infinite is the
// identity.

// What a coefficient step found besides its ratio.
struct RatioFacts {
  bool numerator_vanished = false; // a factor p_j + c was exactly 0: the true end of the series
                                   // along this row (a terminating numerator)
  bool denominator_vanished = false; // a denominator factor was exactly 0: a pole
  bool out_of_range = false;       // a partial product left the normal range (overflowed, or
                                   // underflowed below it or to 0 with no factor 0): the ratio
                                   // is not what an unbounded exponent would give
};

// A partial product of the step against the normal range; `zero_factor` says whether one of
// its factors was exactly 0 (then 0 is its true value).
template <SeriesNumber T> inline bool leaves_range(T v, bool zero_factor) noexcept {
  return (!is_finite_number(v) && !is_nan_number(v)) || below_normal(v) ||
         (is_zero(v) && !zero_factor);
}

// One coefficient step at level h, with kappa_h = l[h] already incremented: advances kt[h] by
// alpha and returns the ratio zn/dn, by which the coefficient of the previous partition at
// this level is multiplied (z = ratio * z_prev, then capped: coefficient_step). An infinite or
// NaN ratio from a vanishing denominator factor is a pole.
template <SeriesNumber T>
inline T coefficient_ratio(int kappa_h, int h, int n, T alpha, const T *p, int np, const T *q,
                           int nq, T *kt, RatioFacts &facts) noexcept {
  const T c = (T(static_cast<double>(kappa_h)) + T(static_cast<double>(1 - h)) / alpha) - T(1.0);
  T zn = alpha;
  T dn = (T(static_cast<double>(h)) + kt[h]) + T(1.0);
  bool zn_zero = is_zero(zn), dn_zero = is_zero(dn);
  facts = RatioFacts{};
  // Every partial product is checked: one that underflows loses digits for good, even when
  // later factors bring the product back into range.
  for (int j = 0; j < np; ++j) {
    const T f = p[j] + c;
    if (is_zero(f)) facts.numerator_vanished = zn_zero = true;
    zn = f * zn;
    if (leaves_range(zn, zn_zero)) facts.out_of_range = true;
  }
  for (int j = 0; j < nq; ++j) {
    const T f = q[j] + c;
    dn_zero = dn_zero || is_zero(f);
    dn = f * dn;
    if (!dn_zero && leaves_range(dn, false)) facts.out_of_range = true;
  }
  const T kappa_alpha = T(static_cast<double>(kappa_h)) * alpha;
  const T last = alpha * c + T(static_cast<double>(n));
  zn_zero = zn_zero || is_zero(kappa_alpha);
  dn_zero = dn_zero || is_zero(last);
  zn = kappa_alpha * zn;
  dn = last * dn;
  for (int j = 1; j < h; ++j) {
    const T t = kt[j] - kt[h];
    const T t1 = t - T(1.0);
    zn_zero = zn_zero || is_zero(t);
    dn_zero = dn_zero || is_zero(t1);
    zn = zn * t;
    dn = t1 * dn;
    if (leaves_range(zn, zn_zero) || (!dn_zero && leaves_range(dn, false)))
      facts.out_of_range = true;
  }
  if (leaves_range(zn, zn_zero) || (!dn_zero && leaves_range(dn, false)))
    facts.out_of_range = true;
  zn = zn / dn;
  dn = T(1.0);
  kt[h] = kt[h] + alpha;
  for (int j = 1; j < h; ++j) {
    const T t = kt[j] - kt[h];
    const T t1 = T(1.0) + t;
    zn_zero = zn_zero || is_zero(t);
    dn_zero = dn_zero || is_zero(t1);
    zn = zn * t;
    dn = t1 * dn;
    if (!dn_zero && (leaves_range(zn, zn_zero) || leaves_range(dn, false)))
      facts.out_of_range = true;
  }
  if ((!dn_zero && (leaves_range(zn, zn_zero) || leaves_range(dn, false))))
    facts.out_of_range = true;
  facts.denominator_vanished = dn_zero;
  return zn / dn;
}

// The coefficient step: z = cap((zn/dn) * z_prev).
template <SeriesNumber T>
inline T coefficient_step(int kappa_h, int h, int n, T alpha, const T *p, int np, const T *q,
                          int nq, T *kt, T z_prev) noexcept {
  RatioFacts facts;
  return cap_infinite(coefficient_ratio(kappa_h, h, n, alpha, p, np, q, nq, kt, facts) * z_prev);
}

} // namespace srx::detail

#endif
