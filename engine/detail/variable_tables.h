// Tables of one set of variables v = (v_1 ... v_n): x, or one row of Y. The tables of x and
// of a row are made and updated by exactly the same operations.
//
//   prefix products  prod[m] = v_m * prod[m-1], prod[1] = v_1            (m = 1 .. n)
//   power table      pw(m, e) = v_m^(e-1) at index (MAX+2)*m + e         (e = 1 .. MAX+1)
//   Jack table       S(N, m) = Q_N(v_1 .. v_m) at index N*n + m - 1      (N = 0 .. w)
#ifndef SERIX_DETAIL_VARIABLE_TABLES_H
#define SERIX_DETAIL_VARIABLE_TABLES_H

#include <cstddef>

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

// Fills the prefix products and powers of v and the empty partition's row of the Jack table
// (S(1, m) = 1). The other Jack entries must already be zero.
void init_variable_tables(const TableShape &shape, const double *v, double *prod, double *pw,
                          double *S) noexcept;

} // namespace srx::detail

#endif
