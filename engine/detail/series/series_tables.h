// The traversal's table operations applied to the tables of x and then, one row after another,
// to the tables of every row of Y, each row with tables of its own: the reference engine's
// visitor, generic over the number type T of the tables, coefficients and accumulators.
//
// With T = double and firstfac = the prefactor this is the engine's arithmetic (caps at 1e308,
// NaN terms skipped). Optionally it also keeps, per row and degree, the sum of the magnitudes
// of the terms added (the condition of the degree sums), and, per row, the RangeFlag events
// its own numbers met: a term product (with a nonzero coefficient), chain factor or
// accumulator that was infinite or NaN, and tables (powers and prefix products of x or of the
// row), chain factors, term products or terms that underflowed from nonzero factors.
// With a number type of unbounded exponent the caps are the identity and nothing is flagged.
#ifndef SERIX_DETAIL_SERIES_TABLES_H
#define SERIX_DETAIL_SERIES_TABLES_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <serix/serix_plan.hpp>

#include "detail/memory/buffer.h"
#include "detail/series/coefficient.h"
#include "detail/numbers/number.h"
#include "detail/series/request.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

// T values per variable set: Jack table, power table and prefix products. False on overflow.
inline bool values_per_variable_set(const TableShape &s, std::size_t &count) noexcept {
  std::size_t a = 0;
  return checked_add(s.jack, s.power, a) && checked_add(a, s.prefix, count);
}

// Where the terms go: coef[i*(MAX+1) + k] (required), and optionally the magnitudes
// abs[i*(MAX+1) + k] and the row flags flags[i].
template <class T> struct SeriesSinks {
  T *coef = nullptr;
  T *abs = nullptr;
  std::uint8_t *flags = nullptr;
};

template <SeriesNumber T> class SeriesTables {
public:
  // Allocates and fills the tables of x and of r's rows; coef[i*(MAX+1)] = firstfac (the term
  // of the empty partition), the rest of the accumulators must be zero; abs likewise (its
  // degree-0 entry becomes |firstfac|). False when storage cannot be had.
  bool prepare(const Request &r, const TableShape &shape, T firstfac,
               const SeriesSinks<T> &sinks) noexcept {
    return prepare_from(r, r.x, shape, firstfac, sinks);
  }
  // The same with the variables x given in T (seeded with their derivatives); r.x is not read.
  bool prepare_seeded(const Request &r, const T *x, const TableShape &shape, T firstfac,
                      const SeriesSinks<T> &sinks) noexcept {
    return prepare_from(r, x, shape, firstfac, sinks);
  }

  void formed(const int *, int, int, int) noexcept {}

  void first_column(int w, int h, int nmu, T cctmp) noexcept {
    for (std::size_t set = 0; set <= nrows_; ++set) {
      T *s = S(set);
      at(s, w, h) = (prod(set)[h] * cctmp) * at(s, nmu, h);
    }
  }

  void strip(int w, int h, int nmu, T beta, int slm) noexcept {
    for (std::size_t set = 0; set <= nrows_; ++set) {
      T *s = S(set);
      const T *p = pw(set);
      for (int m = h + 1; m <= shape_.n; ++m)
        at(s, w, m) = ((at(s, nmu, m - 1) * beta) * power(p, m, slm)) + at(s, w, m);
    }
  }

  void empty_strip(int w, int h) noexcept {
    for (std::size_t set = 0; set <= nrows_; ++set) {
      T *s = S(set);
      for (int m = h; m <= shape_.n - 1; ++m) at(s, w, m + 1) = at(s, w, m) + at(s, w, m + 1);
    }
  }

  // prod = cap((Sy(w,n)*firstfac)*Sx(w,n)); acc += z*prod unless prod is NaN; acc = cap(acc).
  void shorter_term(int w, int sl, T z) noexcept {
    const T sx = at(S(0), w, shape_.n);
    for (std::size_t i = 0; i < nrows_; ++i) {
      const T sy = at(S(i + 1), w, shape_.n);
      const T scaled = sy * firstfac_;
      const T prod = scaled * sx;
      if (!is_zero(z) && nonzero(sy, firstfac_, sx) && (tiny(scaled) || tiny(prod) ||
                                                         tiny(z * cap_infinite(prod))))
        flag(i, range_underflow);
      add_term(i, sl, z, prod);
      T &acc = sinks_.coef[i * coef_stride_ + static_cast<std::size_t>(sl)];
      if (!is_finite_number(acc)) flag(i, range_capped);
      acc = cap_infinite(acc);
    }
  }

  void restart_chain() noexcept {
    for (std::size_t i = 0; i < nrows_; ++i) cc_[i] = T(1.0);
  }

  // cc = (prodxprody*tsq)*cc; prod = cap(((Sx(nmu,n)*cc)*firstfac)*Sy(nmu,n)); acc += z*prod
  // unless prod is NaN (the accumulator is not capped here).
  void full_length_term(int nmu, T tsq, int sl, T z) noexcept {
    const T sx = at(S(0), nmu, shape_.n);
    for (std::size_t i = 0; i < nrows_; ++i) {
      const T step = prodxprody_[i] * tsq;
      const T chain = step * cc_[i];
      // The chain factor carries into the later terms, whatever this coefficient is.
      if (nonzero(prodxprody_[i], tsq, cc_[i]) && (tiny(step) || tiny(chain)))
        flag(i, range_underflow);
      cc_[i] = chain;
      const T sy = at(S(i + 1), nmu, shape_.n);
      const T xc = sx * chain;
      const T scaled = xc * firstfac_;
      const T prod = scaled * sy;
      if (!is_zero(z) && nonzero(sx, chain, firstfac_) && !is_zero(sy) &&
          (tiny(xc) || tiny(scaled) || tiny(prod) || tiny(z * cap_infinite(prod))))
        flag(i, range_underflow);
      add_term(i, sl, z, prod);
      if (!is_finite_number(sinks_.coef[i * coef_stride_ + static_cast<std::size_t>(sl)]))
        flag(i, range_capped);
    }
  }

private:
  template <class V>
  bool prepare_from(const Request &r, const V *x, const TableShape &shape, T firstfac,
                    const SeriesSinks<T> &sinks) noexcept {
    shape_ = shape;
    n_ = static_cast<std::size_t>(r.n);
    stride_ = static_cast<std::size_t>(r.max) + 2;
    nrows_ = static_cast<std::size_t>(r.nrows);
    sinks_ = sinks;
    coef_stride_ = static_cast<std::size_t>(r.max) + 1;
    std::size_t per_set = 0, all = 0;
    if (!values_per_variable_set(shape, per_set) || !checked_mul(per_set, nrows_ + 1, all))
      return false;
    if (!store_.allocate(all) || !cc_.allocate(nrows_) || !prodxprody_.allocate(nrows_))
      return false;
    per_set_ = per_set;
    init_tables(shape_, x, prod(0), pw(0), S(0));
    for (std::size_t i = 0; i < nrows_; ++i)
      init_tables(shape_, r.rows[i], prod(i + 1), pw(i + 1), S(i + 1));
    for (std::size_t i = 0; i < nrows_; ++i) {
      prodxprody_[i] = prod(i + 1)[n_] * prod(0)[n_];
      cc_[i] = T(1.0);
    }
    if constexpr (std::is_same_v<T, double> && std::is_same_v<V, double>) {
      if (sinks_.flags != nullptr) {
        const bool x_lost = powers_underflowed(x, r.n, r.max);
        for (std::size_t i = 0; i < nrows_; ++i)
          if (x_lost || powers_underflowed(r.rows[i], r.n, r.max) ||
              product_underflowed(prod(i + 1)[n_], prod(0)[n_], prodxprody_[i]))
            flag(i, range_underflow);
      }
    }
    firstfac_ = firstfac;
    for (std::size_t i = 0; i < nrows_; ++i) {
      sinks_.coef[i * coef_stride_] = firstfac_;
      if (sinks_.abs != nullptr) sinks_.abs[i * coef_stride_] = abs_of(firstfac_);
    }
    return true;
  }

  // A product with a zero coefficient adds nothing to the sum, whatever it is: not flagged.
  void add_term(std::size_t i, int sl, T z, T prod) noexcept {
    if (!is_finite_number(prod) && !is_zero(z)) flag(i, range_capped);
    prod = cap_infinite(prod);
    if (is_nan_number(prod)) return;
    const std::size_t k = i * coef_stride_ + static_cast<std::size_t>(sl);
    const T term = z * prod;
    sinks_.coef[k] = term + sinks_.coef[k];
    if (sinks_.abs != nullptr) sinks_.abs[k] = abs_of(term) + sinks_.abs[k];
  }
  void flag(std::size_t i, std::uint8_t f) noexcept {
    if (sinks_.flags != nullptr) sinks_.flags[i] |= f;
  }
  static T abs_of(T v) noexcept { return magnitude(v); }
  // Underflow in a chain of products: its factors all nonzero and one of its products below
  // the normal range, 0 included (then the first such product came from two nonzero numbers).
  // Only a double can underflow: the wider types carry an exponent.
  static bool tiny(T v) noexcept {
    if constexpr (std::is_same_v<T, double>) return std::fabs(v) < DBL_MIN;
    else return false;
  }
  static bool nonzero(T a, T b, T c) noexcept { return !is_zero(a) && !is_zero(b) && !is_zero(c); }

  // Variable set 0 is x, set i + 1 is row i of Y.
  T *S(std::size_t set) noexcept { return store_.data() + set * per_set_; }
  T *pw(std::size_t set) noexcept { return S(set) + shape_.jack; }
  T *prod(std::size_t set) noexcept { return pw(set) + shape_.power; }
  T &at(T *s, int N, int m) noexcept {
    return s[static_cast<std::size_t>(N) * n_ + static_cast<std::size_t>(m) - 1];
  }
  T power(const T *p, int m, int e) const noexcept {
    return p[stride_ * static_cast<std::size_t>(m) + static_cast<std::size_t>(e)];
  }

  TableShape shape_;
  std::size_t n_ = 0, stride_ = 0, nrows_ = 0, per_set_ = 0, coef_stride_ = 0;
  T firstfac_ = T(1.0);
  SeriesSinks<T> sinks_;
  Buffer<T> store_, cc_, prodxprody_;
};

} // namespace srx::detail

#endif
