// Tables of one set of variables v = (v_1 ... v_n): x, or one row of Y. The tables of x and
// of a row are made and updated by exactly the same operations.
//
//   prefix products  prod[m] = v_m * prod[m-1], prod[1] = v_1            (m = 1 .. n)
//   power table      pw(m, e) = v_m^(e-1) at index (MAX+2)*m + e         (e = 1 .. MAX+1)
//   Jack table       S(N, m) = Q_N(v_1 .. v_m) at index N*n + m - 1      (N = 0 .. w)
#ifndef SERIX_DETAIL_VARIABLE_TABLES_H
#define SERIX_DETAIL_VARIABLE_TABLES_H

#include <cstddef>

#include "detail/numbers/number.h"

namespace srx::detail {

// Sizes in doubles of the three tables.
struct TableShape {
  int n = 0;
  int max = 0;
  int w = 0;
  std::size_t jack = 0;   // (w + 1) * n
  std::size_t power = 0;  // (n + 1) * (MAX + 2)
  std::size_t prefix = 0; // n + 1

  // False when a size does not fit a size_t.
  bool compute(int n_, int max_, int w_) noexcept;
};

// Prefix products and powers of v, in the number type T; v is given as doubles, or already in
// T (a variable that carries its own derivative).
template <class T, class V>
void init_powers(const TableShape &shape, const V *v, T *prod, T *pw) noexcept {
  const int n = shape.n;
  const std::size_t stride = static_cast<std::size_t>(shape.max) + 2;
  prod[1] = T(v[0]);
  for (int m = 2; m <= n; ++m) prod[m] = T(v[m - 1]) * prod[m - 1];
  for (int m = 1; m <= n; ++m) {
    T *row = pw + stride * static_cast<std::size_t>(m);
    row[1] = T(1.0);
    for (std::size_t e = 2; e <= static_cast<std::size_t>(shape.max) + 1; ++e)
      row[e] = T(v[m - 1]) * row[e - 1];
  }
}

// The same, and the empty partition's row of the full Jack table (S(1, m) = 1). The other Jack
// entries must already be zero.
template <class T, class V>
void init_tables(const TableShape &shape, const V *v, T *prod, T *pw, T *S) noexcept {
  init_powers(shape, v, prod, pw);
  const int n = shape.n;
  for (int m = 1; m <= n; ++m) S[static_cast<std::size_t>(n) + static_cast<std::size_t>(m) - 1] = T(1.0);
}

// Whether the prefix products and powers of v, formed in double as init_powers forms them,
// lost digits to underflow: an entry of v below the normal range, or a product of nonzero
// factors that came out below it or as 0. Every Jack entry and term of v is built from them.
inline bool powers_underflowed(const double *v, int n, int max) noexcept {
  double prod = v[0];
  if (below_normal(prod)) return true;
  for (int m = 2; m <= n; ++m) {
    const double next = v[m - 1] * prod;
    if (below_normal(v[m - 1]) || product_underflowed(v[m - 1], prod, next)) return true;
    prod = next;
  }
  for (int m = 1; m <= n; ++m) {
    double power = 1.0;
    for (int e = 2; e <= max + 1; ++e) {
      const double next = v[m - 1] * power;
      if (product_underflowed(v[m - 1], power, next)) return true;
      power = next;
    }
  }
  return false;
}

// init_tables in double.
inline void init_variable_tables(const TableShape &shape, const double *v, double *prod,
                                 double *pw, double *S) noexcept {
  init_tables(shape, v, prod, pw, S);
}

} // namespace srx::detail

#endif
