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
// evaluation's sums. A pass that raised one is repeated over halves of its pairs to find the
// pairs that stayed in range; the others are left to the Scaled evaluation. The flags of the
// caller are restored.
//
// Pairs: one x against every row (the two-argument series at x), or every x against one row
// (pFq at several X, against the row of ones).
#ifndef SERIX_DETAIL_DUAL_DEGREE_SUMS_H
#define SERIX_DETAIL_DUAL_DEGREE_SUMS_H

#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstddef>

#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
#include <xmmintrin.h>
#endif

#include "detail/holonomic/lane_tables.h"
#include "detail/memory/buffer.h"
#include "detail/numbers/jet.h"
#include "detail/series/partition_directory.h"
#include "detail/series/request.h"
#include "detail/series/traversal.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

// The traversal's table operations on the dual tables of the x's and the double tables of the
// rows, each side's sets in lanes (lane_tables.h), and the terms of every pair into its degree
// sums. The term of the empty partition is 1 (no prefactor).
template <int N> class DualGradientTables {
public:
  using D = Dual<N, double>;
  static constexpr int C = N + 1;

  // xs: nx points of n values; rows: ny rows; nx == 1 or ny == 1. False when storage cannot be
  // had.
  bool prepare(const Series &s, const TableShape &shape, const double *const *xs, int nx,
               const double *const *rows, int ny) noexcept {
    many_x_ = nx > 1;
    R_ = static_cast<std::size_t>(nx > ny ? nx : ny);
    stride_ = static_cast<std::size_t>(s.max) + 1;
    const std::size_t q = static_cast<std::size_t>(C) * R_;
    std::size_t sums = 0;
    Buffer<D> seeded;
    if (!checked_mul(stride_, q, sums) || !acc_.allocate(sums) || !cc_.allocate(q) ||
        !pxy_.allocate(q) || !t1_.allocate(q) || !t2_.allocate(q) ||
        !x_.allocate(shape, static_cast<std::size_t>(nx)) ||
        !y_.allocate(shape, static_cast<std::size_t>(ny)) ||
        !seeded.allocate(static_cast<std::size_t>(N)))
      return false;
    for (int a = 0; a < nx; ++a) {
      for (int k = 0; k < N; ++k) seeded[static_cast<std::size_t>(k)] = D::seed(xs[a][k], k);
      if (!x_.fill(static_cast<std::size_t>(a), seeded.data())) return false;
    }
    for (int b = 0; b < ny; ++b)
      if (!y_.fill(static_cast<std::size_t>(b), rows[b])) return false;
    // prodxprody = prod_y prod_x, a constant times a dual.
    const double *px = x_.product(), *py = y_.product();
    for (int c = 0; c < C; ++c)
      for (std::size_t i = 0; i < R_; ++i)
        pxy_[lane(c, i)] = py[many_x_ ? 0 : i] * px[many_x_ ? lane(c, i) : static_cast<std::size_t>(c)];
    restart_chain();
    for (std::size_t i = 0; i < R_; ++i) acc_[i] = 1.0;
    return true;
  }

  void formed(const int *, int, int, int) noexcept {}

  void first_column(int w, int h, int nmu, double cctmp) noexcept {
    x_.first_column(w, h, nmu, cctmp);
    y_.first_column(w, h, nmu, cctmp);
  }
  void strip(int w, int h, int nmu, double beta, int slm) noexcept {
    x_.strip(w, h, nmu, beta, slm);
    y_.strip(w, h, nmu, beta, slm);
  }
  void empty_strip(int w, int h) noexcept {
    x_.empty_strip(w, h);
    y_.empty_strip(w, h);
  }

  // term z ((Sy(w,n) * 1) * Sx(w,n)) = z (Sy Sx_c) in every component c; the factor 1 is exact
  // and left out.
  void shorter_term(int w, int sl, double z) noexcept {
    const double *sx = x_.jack(w), *sy = y_.jack(w);
    double *a = sums_of(sl);
    for (int c = 0; c < C; ++c) {
      double *ac = a + lane(c, 0);
      if (many_x_) {
        const double y = sy[0], *xc = sx + lane(c, 0);
        for (std::size_t i = 0; i < R_; ++i) ac[i] = z * (y * xc[i]) + ac[i];
      } else {
        const double xc = sx[c];
        for (std::size_t i = 0; i < R_; ++i) ac[i] = z * (sy[i] * xc) + ac[i];
      }
    }
  }

  void restart_chain() noexcept {
    for (std::size_t k = 0; k < static_cast<std::size_t>(C) * R_; ++k) cc_[k] = k < R_ ? 1.0 : 0.0;
  }

  // cc = (prodxprody tsq) cc; term z (((Sx(nmu,n) cc) * 1) Sy(nmu,n)).
  void full_length_term(int nmu, double tsq, int sl, double z) noexcept {
    const std::size_t q = static_cast<std::size_t>(C) * R_;
    lanes_times<C>(pxy_.data(), tsq, t1_.data(), R_);
    lanes_product<C>(t1_.data(), cc_.data(), t2_.data(), R_);
    for (std::size_t k = 0; k < q; ++k) cc_[k] = t2_[k];
    // xc = Sx cc into t1.
    const double *sx = x_.jack(nmu), *sy = y_.jack(nmu);
    if (many_x_) {
      lanes_product<C>(sx, cc_.data(), t1_.data(), R_);
    } else {
      for (std::size_t i = 0; i < R_; ++i) t1_[i] = sx[0] * cc_[i];
      for (int c = 1; c < C; ++c)
        for (std::size_t i = 0; i < R_; ++i)
          t1_[lane(c, i)] = sx[c] * cc_[i] + sx[0] * cc_[lane(c, i)];
    }
    double *a = sums_of(sl);
    for (int c = 0; c < C; ++c) {
      double *ac = a + lane(c, 0);
      const double *xc = t1_.data() + lane(c, 0);
      if (many_x_) {
        const double y = sy[0];
        for (std::size_t i = 0; i < R_; ++i) ac[i] = z * (xc[i] * y) + ac[i];
      } else {
        for (std::size_t i = 0; i < R_; ++i) ac[i] = z * (xc[i] * sy[i]) + ac[i];
      }
    }
  }

  // After the traversal: the degree sums of pair i as duals, coef[i (MAX+1) + k]; whether all
  // are finite.
  bool sums(std::size_t i, D *coef) const noexcept {
    bool finite = true;
    for (std::size_t k = 0; k < stride_; ++k) {
      const double *a = acc_.data() + k * static_cast<std::size_t>(C) * R_;
      double parts[N];
      for (int c = 1; c < C; ++c) parts[c - 1] = a[lane(c, i)];
      const D d = D::of_parts(a[i], parts);
      coef[i * stride_ + k] = d;
      finite = finite && d.all_finite();
    }
    return finite;
  }

private:
  std::size_t lane(int c, std::size_t i) const noexcept {
    return static_cast<std::size_t>(c) * R_ + i;
  }
  double *sums_of(int sl) noexcept {
    return acc_.data() + static_cast<std::size_t>(sl) * static_cast<std::size_t>(C) * R_;
  }

  LaneTables<C> x_;
  LaneTables<1> y_;
  bool many_x_ = false;
  std::size_t R_ = 0, stride_ = 0;
  Buffer<double> acc_, cc_, pxy_, t1_, t2_;
};

// The status flags of double arithmetic that mark an operation that left the range
// (underflow, overflow, invalid, division by zero), cleared and read without touching the
// exception masks: through <cfenv>, except on 64-bit Windows, where the SSE status register,
// which alone carries double arithmetic there, is read and written directly (the C runtime's
// functions that save and restore the flags rewrite the masks there). The fences keep the
// compiler from moving the pass's arithmetic, whose results all go to memory, across the reads.
class RangeStatus {
public:
#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
  RangeStatus() noexcept : caller_(_mm_getcsr()) {}
  ~RangeStatus() { _mm_setcsr(caller_); }
  static void clear() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    _mm_setcsr(_mm_getcsr() & ~flags);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  static bool raised() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return (_mm_getcsr() & flags) != 0;
  }

private:
  // Invalid (bit 0), division by zero (2), overflow (3), underflow (4).
  static constexpr unsigned flags = 0x1Du;
  unsigned caller_;
#else
  RangeStatus() noexcept { std::fegetexceptflag(&caller_, FE_ALL_EXCEPT); }
  ~RangeStatus() { std::fesetexceptflag(&caller_, FE_ALL_EXCEPT); }
  static void clear() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::feclearexcept(flags);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  static bool raised() noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return std::fetestexcept(flags) != 0;
  }

private:
  static constexpr int flags = FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;
  std::fexcept_t caller_{};
#endif
  RangeStatus(const RangeStatus &) = delete;
  RangeStatus &operator=(const RangeStatus &) = delete;
};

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
  RangeStatus::clear();
  if (!traversal.prepare(s, w) || !tables.prepare(s, shape, xs, nx, rows, ny))
    return Status::out_of_memory;
  traversal.run(tables);
  in_range = !RangeStatus::raised() && traversal.range_events() == 0;
  const int pairs = nx > ny ? nx : ny;
  for (int i = 0; i < pairs; ++i)
    if (!tables.sums(static_cast<std::size_t>(i), coef)) in_range = false;
  return Status::ok;
}

// The pairs first .. first + count - 1 in one pass; a pass that left the range is split in
// halves, each its own pass, down to single pairs, which are their own range test. One pair
// that leaves the range among R costs about two passes over all and 2 log2 R passes of x's
// tables, not R.
template <int N>
Status split_passes(const Series &s, const double *const *xs, int nx, const double *const *rows,
                    int ny, int first, int count, Dual<N, double> *coef, bool *clean) noexcept {
  const std::size_t stride = static_cast<std::size_t>(s.max) + 1;
  const bool many_x = nx > 1;
  const double *const *x = many_x ? xs + first : xs;
  const double *const *y = many_x ? rows : rows + first;
  bool in_range = false;
  const Status st = dual_pass<N>(s, x, many_x ? count : 1, y, many_x ? 1 : count,
                                 coef + static_cast<std::size_t>(first) * stride, in_range);
  if (st != Status::ok) return st;
  for (int i = 0; i < count; ++i) clean[first + i] = in_range;
  if (in_range || count == 1) return Status::ok;
  const int half = count / 2;
  if (const Status a = split_passes<N>(s, xs, nx, rows, ny, first, half, coef, clean);
      a != Status::ok)
    return a;
  return split_passes<N>(s, xs, nx, rows, ny, first + half, count - half, coef, clean);
}

// The degree sums of every pair (coef[pair (MAX+1) + k], k = 0 .. MAX) in double
// with the gradient seeded, and clean[pair]: whether they stayed in range (those that did are
// the Scaled evaluation's sums).
template <int N>
Status dual_degree_sums(const Series &s, const double *const *xs, int nx,
                        const double *const *rows, int ny, Dual<N, double> *coef,
                        bool *clean) noexcept {
  const RangeStatus caller; // restores the caller's status flags
  return split_passes<N>(s, xs, nx, rows, ny, 0, nx > ny ? nx : ny, coef, clean);
}

} // namespace srx::detail

#endif
