// The Pfaffian system of a hypergeometric function of one matrix argument (system.h) in the
// eigenvalues y_1 .. y_m of Y.
//
// Each of the equations of system.h, solved for F_ii at distinct y, reads
//     F_ii = r_i F + h_i F_i + k sum_{j != i} g_ij F_j,
// with k = 1/alpha, c' = c - (m - 1) k, u_ij = 1/(y_i - y_j), w_ij = u_ij^2 and
//     0F1:  r_i = 1/y_i,     h_i = -c'/y_i - k sum_j u_ij,      g_ij = u_ij - 1/y_i
//     1F1:  r_i = a/y_i,     h_i = 1 - c'/y_i - k sum_j u_ij,   g_ij = u_ij - 1/y_i
//     2F1:  r_i = a b/q_i,   h_i = -(c' - e y_i)/q_i - k sum_j u_ij,
//           g_ij = u_ij - (1 - y_i - y_j)/q_i          (q_i = y_i (1 - y_i), e as in system.h)
// (for 2F1, q_j/(q_i (y_i - y_j)) = u_ij - (1 - y_i - y_j)/q_i since
// q_j = q_i - (y_i - y_j)(1 - y_i - y_j)). Of the coefficients of row i only h_i and g_ij
// depend on y_j (j != i): d_j h_i = -k w_ij, and v_ij = d_j g_ij is w_ij for 0F1 and 1F1,
// w_ij + 1/q_i for 2F1; r_i depends on y_i alone, and h_i is a sum of terms in one y_j each.
// The vector G[S] = d_S F over the subsets S of {1..m} (a bitmask; G[0] = F) is closed under
// differentiation: d_i G[S] = G[S + i] for i not in S, and for i in S, d_i G[S] = D(i, S - i)
// with D(i, T) = d_T d_i^2 F. Differentiating the equation for F_ii by d_T (i not in T, no
// variable twice, so only first derivatives of the coefficients appear) gives the recursion
// on |T|
//     D(i, T) = r_i G[T] + h_i G[T + i] - k sum_{j in T} w_ij G[T - j + i]
//             + k sum_{j not in T, j != i} g_ij G[T + j]
//             + k sum_{j in T} (g_ij D(j, T - j) + v_ij G[T]),
// in which every D on the right has a smaller T. The right-hand side is applied without
// forming the 2^m x 2^m matrix: m 2^(m-1) pairs (i, T), O(m) each.
#ifndef SERIX_DETAIL_HOLONOMIC_PFAFFIAN_H
#define SERIX_DETAIL_HOLONOMIC_PFAFFIAN_H

#include "detail/holonomic/system.h"
#include "detail/memory/buffer.h"

namespace srx::detail {

class PfaffianSystem {
public:
  // For m variables (1 .. 16) of the function f. False when storage cannot be had.
  bool prepare(int m, const HolonomicFunction &f) noexcept;
  // 1F1(a; c; .) with Jack parameter alpha.
  bool prepare(int m, double a, double c, double alpha) noexcept {
    return prepare(m, confluent_function(a, c, alpha));
  }

  int variables() const noexcept { return m_; }
  unsigned size() const noexcept { return 1u << m_; }

  // dG = sum_i s_i d_i G at the point y (distinct, nonzero, and for 2F1 none 1): the
  // derivative of G along the direction s.
  void directional(const double *y, const double *s, const double *G, double *dG) noexcept;

private:
  void coefficients(const double *y) noexcept;

  int m_ = 0;
  Equations equations_ = Equations::f11;
  double a_ = 0.0, b_ = 0.0, k_ = 0.0, c_prime_ = 0.0;
  Buffer<double> D_, h_, g_, w_, v_, r_;
};

} // namespace srx::detail

#endif
