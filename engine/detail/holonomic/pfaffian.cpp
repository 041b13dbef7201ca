#include "detail/holonomic/pfaffian.h"

#include <cstddef>

namespace srx::detail {

bool PfaffianSystem::prepare(int m, double a, double c, double alpha) noexcept {
  if (m < 1 || m > 16) return false;
  m_ = m;
  a_ = a;
  k_ = 1.0 / alpha;
  c_prime_ = c - (m - 1) * k_;
  const std::size_t mm = static_cast<std::size_t>(m) * static_cast<std::size_t>(m);
  return D_.allocate(static_cast<std::size_t>(m) << m) && h_.allocate(static_cast<std::size_t>(m)) &&
         g_.allocate(mm) && w_.allocate(mm) && a_over_y_.allocate(static_cast<std::size_t>(m));
}

void PfaffianSystem::directional(const double *y, const double *s, const double *G,
                                 double *dG) noexcept {
  const int m = m_;
  const unsigned subsets = 1u << m;
  double *h = h_.data(), *g = g_.data(), *w = w_.data(), *D = D_.data();
  for (int i = 0; i < m; ++i) {
    double sum = 0.0;
    for (int j = 0; j < m; ++j) {
      if (j == i) continue;
      const double inv = 1.0 / (y[i] - y[j]);
      sum = sum + inv;
      g[i * m + j] = inv - 1.0 / y[i];
      w[i * m + j] = inv * inv;
    }
    h[i] = (1.0 - c_prime_ / y[i]) - k_ * sum;
    a_over_y_[static_cast<std::size_t>(i)] = a_ / y[i];
  }
  // Every T in increasing order: T - j < T, so D(j, T - j) is ready when D(i, T) needs it.
  // The sums over j in T and over j outside T (j != i) run over the set bits in increasing
  // order, each in the order of j.
  const unsigned all = subsets - 1;
  for (unsigned T = 0; T < subsets; ++T) {
    for (int i = 0; i < m; ++i) {
      const unsigned bi = 1u << i;
      if (T & bi) continue;
      const double *gi = g + i * m, *wi = w + i * m;
      double inside = 0.0, outside = 0.0;
      for (unsigned rest = T; rest != 0; rest &= rest - 1) {
        const int j = __builtin_ctz(rest);
        const unsigned bj = 1u << j;
        inside = inside + ((gi[j] * D[static_cast<std::size_t>(j) * subsets + (T & ~bj)] +
                            wi[j] * G[T]) -
                           wi[j] * G[(T & ~bj) | bi]);
      }
      for (unsigned rest = all & ~T & ~bi; rest != 0; rest &= rest - 1) {
        const int j = __builtin_ctz(rest);
        outside = outside + gi[j] * G[T | (1u << j)];
      }
      D[static_cast<std::size_t>(i) * subsets + T] =
          (a_over_y_[static_cast<std::size_t>(i)] * G[T] + h[i] * G[T | bi]) +
          k_ * (inside + outside);
    }
  }
  for (unsigned S = 0; S < subsets; ++S) {
    double sum = 0.0;
    for (int i = 0; i < m; ++i) {
      const unsigned bi = 1u << i;
      const double di = (S & bi) ? D[static_cast<std::size_t>(i) * subsets + (S & ~bi)] : G[S | bi];
      sum = sum + s[i] * di;
    }
    dG[S] = sum;
  }
}

} // namespace srx::detail
