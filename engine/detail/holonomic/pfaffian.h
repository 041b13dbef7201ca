// The Pfaffian system of 1F1(a; c; Y) in the eigenvalues y_1 .. y_m of Y.
//
// F satisfies, at distinct y, with k = 1/alpha and c' = c - (m - 1) k, the m equations
//     y_i F_ii + (c' - y_i + k sum_{j != i} y_i / (y_i - y_j)) F_i
//              - k sum_{j != i} y_j / (y_i - y_j) F_j = a F,
// that is F_ii = (a / y_i) F + h_i F_i + k sum_{j != i} g_ij F_j with
//     h_i = 1 - c'/y_i - k sum_{j != i} 1/(y_i - y_j),  g_ij = 1/(y_i - y_j) - 1/y_i.
// The vector G[S] = d_S F over the subsets S of {1..m} (a bitmask; G[0] = F) is closed under
// differentiation: d_i G[S] = G[S + i] for i not in S, and for i in S, d_i G[S] = D(i, S - i)
// with D(i, T) = d_T d_i^2 F. Differentiating the equation for F_ii by d_T (i not in T; no
// variable twice, d_j h_i = -k w_ij, d_j g_ij = w_ij, w_ij = 1/(y_i - y_j)^2, nothing else
// of the coefficients depends on y_j) gives the recursion on |T|
//     D(i, T) = (a/y_i) G[T] + h_i G[T + i] - k sum_{j in T} w_ij G[T - j + i]
//             + k sum_{j not in T, j != i} g_ij G[T + j]
//             + k sum_{j in T} (g_ij D(j, T - j) + w_ij G[T]),
// in which every D on the right has a smaller T. The right-hand side is applied without
// forming the 2^m x 2^m matrix: m 2^(m-1) pairs (i, T), O(m) each.
#ifndef SERIX_DETAIL_HOLONOMIC_PFAFFIAN_H
#define SERIX_DETAIL_HOLONOMIC_PFAFFIAN_H

#include "detail/memory/buffer.h"

namespace srx::detail {

class PfaffianSystem {
public:
  // For m variables (1 .. 16), parameters a, c and Jack parameter alpha. False when storage
  // cannot be had.
  bool prepare(int m, double a, double c, double alpha) noexcept;

  int variables() const noexcept { return m_; }
  unsigned size() const noexcept { return 1u << m_; }

  // dG = sum_i s_i d_i G at the point y (distinct, nonzero): the derivative of G along the
  // direction s.
  void directional(const double *y, const double *s, const double *G, double *dG) noexcept;

private:
  int m_ = 0;
  double a_ = 0.0, k_ = 0.0, c_prime_ = 0.0;
  Buffer<double> D_, h_, g_, w_, a_over_y_;
};

} // namespace srx::detail

#endif
