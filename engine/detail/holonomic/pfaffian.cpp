/*
 * Applies the Pfaffian system to a vector of mixed derivatives without building its matrix. The
 * parameters and work buffers are set once for a given m; each directional call then refreshes the
 * coefficients at y, fills the table D by recursion on subsets, and combines D and G into dG. The
 * buffers are overwritten by each call, so one object cannot serve two calls at once.
 */
#include "detail/holonomic/pfaffian.h"

#include <cstddef>

namespace srx::detail {

// An m out of range returns before any member changes; a failed allocation comes after the
// parameters are set, so the object is usable only after true.
bool PfaffianSystem::prepare(int m, const HolonomicFunction &f) noexcept {
  if (m < 1 || m > 16) return false;
  m_ = m;
  equations_ = f.equations;
  a_ = f.a;
  b_ = f.b;
  k_ = 1.0 / f.alpha;
  c_prime_ = f.c - (m - 1) * k_;
  const std::size_t mm = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
  const bool own_v = f.equations == Equations::f21;
  // D_ has a row of 2^m entries for each i, indexed by T directly; the entries with i in T are
  // never written or read.
  return D_.allocate(static_cast<std::size_t>(m) << m) && h_.allocate(static_cast<std::size_t>(m)) &&
         g_.allocate(mm) && w_.allocate(mm) && (!own_v || v_.allocate(mm)) &&
         r_.allocate(static_cast<std::size_t>(m));
}

// r_i, h_i, g_ij, w_ij and v_ij at y (pfaffian.h).
void PfaffianSystem::coefficients(const double *y) noexcept {
  const int m = m_;
  double *h = h_.data(), *g = g_.data(), *w = w_.data(), *r = r_.data();
  if (equations_ == Equations::f21) {
    double *v = v_.data();
    const double e = (a_ + b_ + 1.0) - (m - 1) * k_;
    for (int i = 0; i < m; ++i) {
      const double q = y[i] * (1.0 - y[i]), inv_q = 1.0 / q;
      double sum = 0.0;
      for (int j = 0; j < m; ++j) {
        if (j == i) continue;
        const double inv = 1.0 / (y[i] - y[j]);
        sum = sum + inv;
        // For y_i = 0.5, y_j = 0.25: inv = 4, inv_q = 4, so g = 4 - 0.25 * 4 = 3.
        g[i * m + j] = inv - ((1.0 - y[i]) - y[j]) * inv_q;
        w[i * m + j] = inv * inv;
        v[i * m + j] = inv * inv + inv_q;
      }
      h[i] = -((c_prime_ - e * y[i]) * inv_q) - k_ * sum;
      r[i] = (a_ * b_) * inv_q;
    }
    return;
  }
  // 0F1 is 1F1 without the 1 in h_i and with 1 for a.
  const bool confluent = equations_ == Equations::f11;
  const double one = confluent ? 1.0 : 0.0, numerator = confluent ? a_ : 1.0;
  for (int i = 0; i < m; ++i) {
    double sum = 0.0;
    for (int j = 0; j < m; ++j) {
      if (j == i) continue;
      const double inv = 1.0 / (y[i] - y[j]);
      sum = sum + inv;
      g[i * m + j] = inv - 1.0 / y[i];
      w[i * m + j] = inv * inv;
    }
    h[i] = (one - c_prime_ / y[i]) - k_ * sum;
    r[i] = numerator / y[i];
  }
}

void PfaffianSystem::directional(const double *y, const double *s, const double *G,
                                 double *dG) noexcept {
  const int m = m_;
  const unsigned subsets = 1u << m;
  coefficients(y);
  const double *h = h_.data(), *g = g_.data(), *w = w_.data(), *r = r_.data();
  // For 0F1 and 1F1 the derivative of g_ij by y_j equals w_ij, so w stands in and v_ stays
  // unallocated.
  const double *v = equations_ == Equations::f21 ? v_.data() : w;
  double *D = D_.data();
  // Every T in increasing order: T - j < T, so D(j, T - j) is ready when D(i, T) needs it.
  // The sums over j in T and over j outside T (j != i) run over the set bits in increasing
  // order, each in the order of j.
  const unsigned all = subsets - 1;
  for (unsigned T = 0; T < subsets; ++T) {
    for (int i = 0; i < m; ++i) {
      const unsigned bi = 1u << i;
      if (T & bi) continue;
      const double *gi = g + i * m, *wi = w + i * m, *vi = v + i * m;
      double inside = 0.0, outside = 0.0;
      for (unsigned rest = T; rest != 0; rest &= rest - 1) {
        const int j = __builtin_ctz(rest);
        const unsigned bj = 1u << j;
        // With T = 101 in binary and i = 1, j = 0 reads D(0, 100), G[101] and G[110].
        inside = inside + ((gi[j] * D[static_cast<std::size_t>(j) * subsets + (T & ~bj)] +
                            vi[j] * G[T]) -
                           wi[j] * G[(T & ~bj) | bi]);
      }
      // Bit i is masked out because the diagonal of g is never set.
      for (unsigned rest = all & ~T & ~bi; rest != 0; rest &= rest - 1) {
        const int j = __builtin_ctz(rest);
        outside = outside + gi[j] * G[T | (1u << j)];
      }
      D[static_cast<std::size_t>(i) * subsets + T] =
          (r[i] * G[T] + h[i] * G[T | bi]) + k_ * (inside + outside);
    }
  }
  for (unsigned S = 0; S < subsets; ++S) {
    double sum = 0.0;
    for (int i = 0; i < m; ++i) {
      const unsigned bi = 1u << i;
      // For S = 011, i = 0 takes D(0, 010), a second derivative in y_0, while i = 2 just reads
      // G[111].
      const double di = (S & bi) ? D[static_cast<std::size_t>(i) * subsets + (S & ~bi)] : G[S | bi];
      sum = sum + s[i] * di;
    }
    dG[S] = sum;
  }
}

} // namespace srx::detail
