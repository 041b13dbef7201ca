// Ratios of the Jack expansion that depend only on the partition and alpha.
//
// Q_kappa = J_kappa / c'_kappa. All three factors are read off the shifted contents
// kt[k] = alpha*kappa_k - k of the current partition kappa, so every one is a short product.
// Generic over the number type T, like the coefficient step; T = double is the engine's.
#ifndef SERIX_DETAIL_STRIP_FACTORS_H
#define SERIX_DETAIL_STRIP_FACTORS_H

namespace srx::detail {

// First column. For kappa with exactly h parts,
//     Q_kappa(x_1..x_h) = (x_1...x_h) * cctmp * Q_{kappa-(1^h)}(x_1..x_h),
//     cctmp = c_kappa c'_nu / (c'_kappa c_nu),  nu = kappa - (1^h),
// and removing the first column changes only the hooks of that column, which gives
//     cctmp = prod_{k=1..h} (kt_k + (h + 1) - alpha) / (h + kt_k).
template <class T> inline T first_column_factor(const T *kt, int h, T alpha) noexcept {
  const T t = T(static_cast<double>(h + 1)) - alpha;
  T cctmp = T(1.0);
  for (int k = 1; k <= h; ++k) cctmp = ((kt[k] + t) / (T(static_cast<double>(h)) + kt[k])) * cctmp;
  return cctmp;
}

// Horizontal strip ratio. beta_{kappa,mu} for the strip kappa/mu changes, when one more box is
// taken from row gz of mu (mt[k] = kt_k less alpha per removed box, i.e. alpha*mu_k - k), by
//     (1 + t)/(t + alpha) * prod_{k<gz} (1 + kt_k - mt_gz)(alpha - 1 + mt_k - mt_gz)
//                                     / ((alpha + kt_k - mt_gz)(mt_k - mt_gz)),
// t = kt_gz - mt_gz: the boxes of mu in column mu_gz above row gz change their hooks, and
// the box itself leaves the strip. Returns the ratio zn/dn.
template <class T> inline T strip_ratio(const T *kt, const T *mt, int gz, T alpha) noexcept {
  const T t = kt[gz] - mt[gz];
  T zn = T(1.0) + t;
  T dn = t + alpha;
  for (int k = 1; k < gz; ++k) {
    const T q1 = mt[k] - mt[gz];
    const T q2 = kt[k] - mt[gz];
    zn = ((T(1.0) + q2) * ((alpha - T(1.0)) + q1)) * zn;
    dn = ((alpha + q2) * q1) * dn;
  }
  return zn / dn;
}

// Column stripping. For kappa with n parts and rho = kappa - kappa_n (1^n),
//     Q_kappa(x) Q_kappa(y) = Q_rho(x) Q_rho(y) * prod_{s=1..kappa_n} (x_1..x_n y_1..y_n) t_s^2,
// where t_s = c_kappa c'_kappa' / (c'_kappa c_kappa') for kappa' the partition with last part s-1,
// is, with kt the contents after the last box was added to row n,
//     t = ((kappa_n + 1/alpha) - 1)/kappa_n * prod_{k<n} ((1 + kt_k) - kt_n)/((kt_k + alpha) - kt_n).
template <class T>
inline T column_strip_factor(const T *kt, int kappa_n, int n, T alpha) noexcept {
  const T kn = T(static_cast<double>(kappa_n));
  T t = ((kn + T(1.0) / alpha) - T(1.0)) / kn;
  for (int k = 1; k < n; ++k) t = (((T(1.0) + kt[k]) - kt[n]) / ((kt[k] + alpha) - kt[n])) * t;
  return t;
}

} // namespace srx::detail

#endif
