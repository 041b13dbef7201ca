// The degree sums of the series with its gradient, in double where they stay in range.
//
// Only the tables of x depend on x: the traversal's coefficients and factors and the tables of
// the other argument are constants of the derivative. So the traversal runs in double, the
// tables of every x in Dual<N, double> (x_k seeded as x_k + e_k) and the tables of every row in
// double; a term multiplies the two. Every operation is the one the generic recurrences perform
// over Dual<N, Scaled> with the constants as duals of zero derivatives, in the same order: a
// zero derivative adds an exact zero, and Scaled rounds as double does wherever nothing leaves
// the normal range (numbers/scaled.h). So a pair that stayed in range has the degree sums of the
// Scaled evaluation, bit for bit (up to the sign of a zero).
//
// The range is watched by the floating-point status flags: a double operation whose result is
// rounded below the normal range raises underflow, one beyond it overflow, and every other
// double operation rounds exactly as the same operation with an unbounded exponent (a tiny
// result that is exact is that result). So when a pass raised neither (nor invalid or
// division by zero) and its traversal met no range event, each of its pairs has the Scaled
// evaluation's sums. A pass that raised one is repeated pair by pair to find the pairs that
// stayed in range; the others are left to the Scaled evaluation. The flags of the caller are
// restored.
//
// Pairs: one x against every row (the two-argument series at x), or every x against one row
// (pFq at several X, against the row of ones).
#ifndef SERIX_DETAIL_DUAL_DEGREE_SUMS_H
#define SERIX_DETAIL_DUAL_DEGREE_SUMS_H

#include <cfenv>
#include <cmath>
#include <cstddef>

#include "detail/memory/buffer.h"
#include "detail/numbers/jet.h"
#include "detail/series/partition_directory.h"
#include "detail/series/request.h"
#include "detail/series/table_sets.h"
#include "detail/series/traversal.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

// The traversal's table operations on the dual tables of the x's and the double tables of the
// rows, and the terms of every pair into coef[pair (MAX+1) + degree] (zero-filled by the
// caller). The term of the empty partition is 1 (no prefactor).
template <int N> class DualGradientTables {
public:
  using D = Dual<N, double>;

  // xs: nx points of n values; rows: ny rows; nx == 1 or ny == 1. False when storage cannot be
  // had.
  bool prepare(const Series &s, const TableShape &shape, const double *const *xs, int nx,
               const double *const *rows, int ny, D *coef) noexcept {
    nx_ = static_cast<std::size_t>(nx);
    ny_ = static_cast<std::size_t>(ny);
    pairs_ = nx_ > ny_ ? nx_ : ny_;
    stride_ = static_cast<std::size_t>(s.max) + 1;
    coef_ = coef;
    Buffer<D> seeded;
    if (!x_sets_.allocate(shape, nx_) || !y_sets_.allocate(shape, ny_) ||
        !seeded.allocate(static_cast<std::size_t>(N)) || !cc_.allocate(pairs_) ||
        !prodxprody_.allocate(pairs_))
      return false;
    for (std::size_t a = 0; a < nx_; ++a) {
      for (int k = 0; k < N; ++k) seeded[static_cast<std::size_t>(k)] = D::seed(xs[a][k], k);
      x_sets_.fill(a, seeded.data());
    }
    for (std::size_t b = 0; b < ny_; ++b) y_sets_.fill(b, rows[b]);
    for (std::size_t i = 0; i < pairs_; ++i) {
      prodxprody_[i] = y_sets_.product(y_of(i)) * x_sets_.product(x_of(i));
      cc_[i] = D(1.0);
      coef_[i * stride_] = D(1.0);
    }
    return true;
  }

  void formed(const int *, int, int, int) noexcept {}

  void first_column(int w, int h, int nmu, double cctmp) noexcept {
    x_sets_.first_column(w, h, nmu, cctmp);
    y_sets_.first_column(w, h, nmu, cctmp);
  }
  void strip(int w, int h, int nmu, double beta, int slm) noexcept {
    x_sets_.strip(w, h, nmu, beta, slm);
    y_sets_.strip(w, h, nmu, beta, slm);
  }
  void empty_strip(int w, int h) noexcept {
    x_sets_.empty_strip(w, h);
    y_sets_.empty_strip(w, h);
  }

  // term z ((Sy(w,n) * 1) * Sx(w,n)); the factor 1 is exact and left out.
  void shorter_term(int w, int sl, double z) noexcept {
    for (std::size_t i = 0; i < pairs_; ++i) {
      const D prod = y_sets_.jack(y_of(i), w) * x_sets_.jack(x_of(i), w);
      D &c = coef_[i * stride_ + static_cast<std::size_t>(sl)];
      c = z * prod + c;
    }
  }

  void restart_chain() noexcept {
    for (std::size_t i = 0; i < pairs_; ++i) cc_[i] = D(1.0);
  }

  // cc = (prodxprody tsq) cc; term z (((Sx(nmu,n) cc) * 1) Sy(nmu,n)).
  void full_length_term(int nmu, double tsq, int sl, double z) noexcept {
    for (std::size_t i = 0; i < pairs_; ++i) {
      const D chain = (prodxprody_[i] * tsq) * cc_[i];
      cc_[i] = chain;
      const D xc = x_sets_.jack(x_of(i), nmu) * chain;
      const D prod = xc * y_sets_.jack(y_of(i), nmu);
      D &c = coef_[i * stride_ + static_cast<std::size_t>(sl)];
      c = z * prod + c;
    }
  }

  // Whether every degree sum of pair i is finite.
  bool sums_finite(std::size_t i) const noexcept {
    for (std::size_t k = 0; k < stride_; ++k)
      if (!coef_[i * stride_ + k].all_finite()) return false;
    return true;
  }

private:
  std::size_t x_of(std::size_t i) const noexcept { return nx_ == 1 ? 0 : i; }
  std::size_t y_of(std::size_t i) const noexcept { return ny_ == 1 ? 0 : i; }

  TableSets<D> x_sets_;
  TableSets<double> y_sets_;
  std::size_t nx_ = 0, ny_ = 0, pairs_ = 0, stride_ = 0;
  D *coef_ = nullptr;
  Buffer<D> cc_, prodxprody_;
};

// The status flags that mark a double operation that left the range.
inline constexpr int range_exceptions = FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;

// One double pass over the pairs; in_range: it raised no range flag and its traversal met no
// range event.
template <int N>
Status dual_pass(const Series &s, const double *const *xs, int nx, const double *const *rows,
                 int ny, Dual<N, double> *coef, bool &in_range) noexcept {
  int w = 0;
  TableShape shape;
  if (!directory_size(s.max, s.n, w) || !shape.compute(s.n, s.max, w)) return Status::too_large;
  Traversal traversal;
  DualGradientTables<N> tables;
  std::feclearexcept(range_exceptions);
  if (!traversal.prepare(s, w) || !tables.prepare(s, shape, xs, nx, rows, ny, coef))
    return Status::out_of_memory;
  traversal.run(tables);
  in_range = std::fetestexcept(range_exceptions) == 0 && traversal.range_events() == 0;
  const int pairs = nx > ny ? nx : ny;
  for (int i = 0; in_range && i < pairs; ++i)
    in_range = tables.sums_finite(static_cast<std::size_t>(i));
  return Status::ok;
}

// The degree sums of every pair (coef[pair (MAX+1) + k], zero-filled by the caller) in double
// with the gradient seeded, and clean[pair]: whether they stayed in range (those that did are
// the Scaled evaluation's sums).
template <int N>
Status dual_degree_sums(const Series &s, const double *const *xs, int nx,
                        const double *const *rows, int ny, Dual<N, double> *coef,
                        bool *clean) noexcept {
  std::fexcept_t caller = 0;
  std::fegetexceptflag(&caller, FE_ALL_EXCEPT);
  const int pairs = nx > ny ? nx : ny;
  const std::size_t stride = static_cast<std::size_t>(s.max) + 1;
  bool in_range = false;
  Status st = dual_pass<N>(s, xs, nx, rows, ny, coef, in_range);
  for (int i = 0; i < pairs; ++i) clean[i] = in_range;
  // Pair by pair (a pass of one pair is its own range test), each into its zeroed sums.
  for (int i = 0; st == Status::ok && !in_range && pairs > 1 && i < pairs; ++i) {
    Dual<N, double> *c = coef + static_cast<std::size_t>(i) * stride;
    for (std::size_t k = 0; k < stride; ++k) c[k] = Dual<N, double>();
    st = dual_pass<N>(s, xs + (nx == 1 ? 0 : i), 1, rows + (ny == 1 ? 0 : i), 1, c, clean[i]);
  }
  std::fesetexceptflag(&caller, FE_ALL_EXCEPT);
  return st;
}

} // namespace srx::detail

#endif
