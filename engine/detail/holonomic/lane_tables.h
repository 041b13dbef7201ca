// The tables of several variable sets side by side, one lane a set, for the traversal's table
// steps over all of them in one loop that the compiler can vectorise.
//
// A quantity has C components: C = 1 for a set of constants (a row of Y), C = N + 1 for a set
// seeded with its gradient (a dual number: the value, then d/dx_1 .. d/dx_N). Component c of
// entry e of lane r lies at (e C + c) R + r for R lanes, so every loop over the lanes runs over
// consecutive doubles. Each lane is computed by exactly the operations TableSets performs on
// one set of Dual<N, double> (or double), in the same order: the lanes are independent, and
// vectorising them changes no rounding.
#ifndef SERIX_DETAIL_LANE_TABLES_H
#define SERIX_DETAIL_LANE_TABLES_H

#include <cstddef>

#include "detail/memory/buffer.h"
#include "detail/numbers/jet.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

// a (C components over R lanes) times the constant s, into r.
template <int C>
inline void lanes_times(const double *a, double s, double *r, std::size_t R) noexcept {
  if (R == 1) {
    for (int c = 0; c < C; ++c) r[c] = a[c] * s;
    return;
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(C) * R; ++k) r[k] = a[k] * s;
}

// r = a b for duals (C = N + 1; C = 1: the double product): r_0 = a_0 b_0,
// r_k = a_k b_0 + a_0 b_k. r may not alias a or b. One lane (a single set) takes the loop over
// the components alone.
template <int C>
inline void lanes_product(const double *a, const double *b, double *r, std::size_t R) noexcept {
  if (R == 1) {
    r[0] = a[0] * b[0];
    for (int c = 1; c < C; ++c) r[c] = a[c] * b[0] + a[0] * b[c];
    return;
  }
  for (std::size_t i = 0; i < R; ++i) r[i] = a[i] * b[i];
  for (int c = 1; c < C; ++c) {
    const std::size_t o = static_cast<std::size_t>(c) * R;
    for (std::size_t i = 0; i < R; ++i) r[o + i] = a[o + i] * b[i] + a[i] * b[o + i];
  }
}

template <int C> class LaneTables {
public:
  // Zero-filled tables of the shape for R lanes; false when storage cannot be had.
  bool allocate(const TableShape &shape, std::size_t lanes) noexcept {
    shape_ = shape;
    R_ = lanes;
    n_ = static_cast<std::size_t>(shape.n);
    stride_ = static_cast<std::size_t>(shape.max) + 2;
    const std::size_t q = static_cast<std::size_t>(C) * lanes;
    std::size_t jack = 0, power = 0, prefix = 0;
    return checked_mul(shape.jack, q, jack) && checked_mul(shape.power, q, power) &&
           checked_mul(shape.prefix, q, prefix) && S_.allocate(jack) && pw_.allocate(power) &&
           prod_.allocate(prefix) && t1_.allocate(q) && t2_.allocate(q);
  }

  // Lane r made the tables of the variables v (n of them): doubles for C = 1, duals for C > 1.
  template <class V> bool fill(std::size_t r, const V *v) noexcept {
    Buffer<V> prod, pw, S;
    if (!prod.allocate(shape_.prefix) || !pw.allocate(shape_.power) || !S.allocate(shape_.jack))
      return false;
    init_tables(shape_, v, prod.data(), pw.data(), S.data());
    scatter(prod.data(), shape_.prefix, prod_.data(), r);
    scatter(pw.data(), shape_.power, pw_.data(), r);
    scatter(S.data(), shape_.jack, S_.data(), r);
    return true;
  }

  // S(w, h) = (prod[h] cctmp) S(nmu, h).
  void first_column(int w, int h, int nmu, double cctmp) noexcept {
    lanes_times<C>(at(prod_.data(), static_cast<std::size_t>(h)), cctmp, t1_.data(), R_);
    lanes_product<C>(t1_.data(), jack_at(nmu, h), jack_at(w, h), R_);
  }

  // S(w, m) = ((S(nmu, m - 1) beta) v_m^slm) + S(w, m) for m = h + 1 .. n.
  void strip(int w, int h, int nmu, double beta, int slm) noexcept {
    const std::size_t q = static_cast<std::size_t>(C) * R_;
    for (int m = h + 1; m <= shape_.n; ++m) {
      lanes_times<C>(jack_at(nmu, m - 1), beta, t1_.data(), R_);
      lanes_product<C>(t1_.data(), power_at(m, slm), t2_.data(), R_);
      double *s = jack_at(w, m);
      for (std::size_t k = 0; k < q; ++k) s[k] = t2_[k] + s[k];
    }
  }

  // S(w, m + 1) = S(w, m) + S(w, m + 1) for m = h .. n - 1.
  void empty_strip(int w, int h) noexcept {
    const std::size_t q = static_cast<std::size_t>(C) * R_;
    for (int m = h; m <= shape_.n - 1; ++m) {
      const double *a = jack_at(w, m);
      double *b = jack_at(w, m + 1);
      for (std::size_t k = 0; k < q; ++k) b[k] = a[k] + b[k];
    }
  }

  // Q_N of all n variables, and the product v_1 .. v_n: C components of R lanes each.
  const double *jack(int N) noexcept { return jack_at(N, shape_.n); }
  const double *product() noexcept { return at(prod_.data(), n_); }

  std::size_t lanes() const noexcept { return R_; }

private:
  double *at(double *table, std::size_t e) noexcept {
    return table + e * static_cast<std::size_t>(C) * R_;
  }
  double *jack_at(int N, int m) noexcept {
    return at(S_.data(), static_cast<std::size_t>(N) * n_ + static_cast<std::size_t>(m) - 1);
  }
  double *power_at(int m, int e) noexcept {
    return at(pw_.data(), stride_ * static_cast<std::size_t>(m) + static_cast<std::size_t>(e));
  }
  static double part(double v, int) noexcept { return v; }
  template <int N> static double part(const Dual<N, double> &v, int c) noexcept {
    return c == 0 ? v.value() : v.derivative(c - 1);
  }
  template <class V> void scatter(const V *v, std::size_t count, double *table, std::size_t r) {
    for (std::size_t e = 0; e < count; ++e)
      for (int c = 0; c < C; ++c) at(table, e)[static_cast<std::size_t>(c) * R_ + r] = part(v[e], c);
  }

  TableShape shape_;
  std::size_t R_ = 0, n_ = 0, stride_ = 0;
  Buffer<double> S_, pw_, prod_, t1_, t2_;
};

} // namespace srx::detail

#endif
