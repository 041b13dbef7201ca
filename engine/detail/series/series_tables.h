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
//
// WatchedSeriesTables (the first pass of the extended evaluation) also watches the double
// tables for underflow in their own products: the first column
// (prod(h) * cctmp) * S(nmu, h) and every strip (S(nmu, m-1) * beta) * pw(m, slm). A row whose
// tables, and whatever else the flags watch, met no product below the normal range from
// nonzero factors rounded every operation to 53 bits as a type with an unbounded exponent
// does (a sum whose result lies below the normal range is exact: both addends are multiples
// of 2^-1074), so its sums are those of the same recurrences over such a type, bit for bit.
// Rows get watched_underflow where that failed, for x's tables every row.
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
#include "detail/series/table_sets.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

// The row flag, beside the RangeFlag bits, of what the range flags leave out: a table product
// of the row or of x at most DBL_MIN from nonzero factors, or a product of a term that rounded
// to DBL_MIN exactly (set only by WatchedSeriesTables). It is internal: no flag handed to a
// caller carries it.
inline constexpr std::uint8_t watched_underflow = 16;

// Where the terms go: coef[i*(MAX+1) + k] (required), and optionally the magnitudes
// abs[i*(MAX+1) + k] and the row flags flags[i]. Entry k below is i*(MAX+1) + degree.
template <class T> struct SeriesSinks {
  T *coef = nullptr;
  T *abs = nullptr;
  std::uint8_t *flags = nullptr;

  void flag(std::size_t i, std::uint8_t f) const noexcept {
    if (flags != nullptr) flags[i] |= f;
  }
  // The term z * prod of row i added to entry k, prod capped first and skipped when NaN. A
  // product with a zero coefficient adds nothing to the sum, whatever it is: not flagged.
  void add_term(std::size_t i, std::size_t k, T z, T prod) const noexcept {
    if (!is_finite_number(prod) && !is_zero(z)) flag(i, range_capped);
    prod = cap_infinite(prod);
    if (is_nan_number(prod)) return;
    const T term = z * prod;
    coef[k] = term + coef[k];
    if (abs != nullptr) abs[k] = magnitude(term) + abs[k];
  }
  // Row i flagged when the sum at entry k has left the finite numbers.
  void check_sum(std::size_t i, std::size_t k) const noexcept {
    if (!is_finite_number(coef[k])) flag(i, range_capped);
  }
  // The same, and the sum capped.
  void cap_sum(std::size_t i, std::size_t k) const noexcept {
    check_sum(i, k);
    coef[k] = cap_infinite(coef[k]);
  }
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
    sets_.first_column(w, h, nmu, cctmp);
  }
  void strip(int w, int h, int nmu, T beta, int slm) noexcept {
    sets_.strip(w, h, nmu, beta, slm);
  }
  void empty_strip(int w, int h) noexcept { sets_.empty_strip(w, h); }

  // prod = cap((Sy(w,n)*firstfac)*Sx(w,n)); acc += z*prod unless prod is NaN; acc = cap(acc).
  void shorter_term(int w, int sl, T z) noexcept {
    const T sx = sets_.jack(0, w);
    for (std::size_t i = 0; i < nrows_; ++i) {
      const T sy = sets_.jack(i + 1, w);
      const T scaled = sy * firstfac_;
      const T prod = scaled * sx;
      if (!is_zero(z) && nonzero(sy, firstfac_, sx) && (tiny(scaled) || tiny(prod) ||
                                                         tiny(z * cap_infinite(prod))))
        flag(i, range_underflow);
      const std::size_t k = entry(i, sl);
      sinks_.add_term(i, k, z, prod);
      sinks_.cap_sum(i, k);
    }
  }

  void restart_chain() noexcept {
    for (std::size_t i = 0; i < nrows_; ++i) cc_[i] = T(1.0);
  }

  // cc = (prodxprody*tsq)*cc; prod = cap(((Sx(nmu,n)*cc)*firstfac)*Sy(nmu,n)); acc += z*prod
  // unless prod is NaN (the accumulator is not capped here).
  void full_length_term(int nmu, T tsq, int sl, T z) noexcept {
    const T sx = sets_.jack(0, nmu);
    for (std::size_t i = 0; i < nrows_; ++i) {
      const T step = prodxprody_[i] * tsq;
      const T chain = step * cc_[i];
      // The chain factor carries into the later terms, whatever this coefficient is.
      if (nonzero(prodxprody_[i], tsq, cc_[i]) && (tiny(step) || tiny(chain)))
        flag(i, range_underflow);
      cc_[i] = chain;
      const T sy = sets_.jack(i + 1, nmu);
      const T xc = sx * chain;
      const T scaled = xc * firstfac_;
      const T prod = scaled * sy;
      if (!is_zero(z) && nonzero(sx, chain, firstfac_) && !is_zero(sy) &&
          (tiny(xc) || tiny(scaled) || tiny(prod) || tiny(z * cap_infinite(prod))))
        flag(i, range_underflow);
      const std::size_t k = entry(i, sl);
      sinks_.add_term(i, k, z, prod);
      sinks_.check_sum(i, k);
    }
  }

protected:
  template <class V>
  bool prepare_from(const Request &r, const V *x, const TableShape &shape, T firstfac,
                    const SeriesSinks<T> &sinks) noexcept {
    nrows_ = static_cast<std::size_t>(r.nrows);
    sinks_ = sinks;
    coef_stride_ = static_cast<std::size_t>(r.max) + 1;
    if (!sets_.allocate(shape, nrows_ + 1) || !cc_.allocate(nrows_) ||
        !prodxprody_.allocate(nrows_))
      return false;
    sets_.fill(0, x);
    for (std::size_t i = 0; i < nrows_; ++i) sets_.fill(i + 1, r.rows[i]);
    for (std::size_t i = 0; i < nrows_; ++i) {
      prodxprody_[i] = sets_.product(i + 1) * sets_.product(0);
      cc_[i] = T(1.0);
    }
    if constexpr (std::is_same_v<T, double> && std::is_same_v<V, double>) {
      if (sinks_.flags != nullptr) {
        const bool x_lost = powers_underflowed(x, r.n, r.max);
        for (std::size_t i = 0; i < nrows_; ++i)
          if (x_lost || powers_underflowed(r.rows[i], r.n, r.max) ||
              product_underflowed(sets_.product(i + 1), sets_.product(0), prodxprody_[i]))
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

  std::size_t entry(std::size_t i, int sl) const noexcept {
    return i * coef_stride_ + static_cast<std::size_t>(sl);
  }
  void flag(std::size_t i, std::uint8_t f) noexcept { sinks_.flag(i, f); }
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
  TableSets<T> sets_;
  std::size_t nrows_ = 0, coef_stride_ = 0;
  T firstfac_ = T(1.0);
  SeriesSinks<T> sinks_;
  Buffer<T> cc_, prodxprody_;
};

// SeriesTables<double> with its table products watched: the same operations in the same
// order, and watched_underflow for every row whose tables (or x's) may have met a product at
// most DBL_MIN from nonzero factors, or whose terms met a product of exactly DBL_MIN.
//
// The tables are watched after the fact: every table product is a * f or (a * f) * c with a
// a finished table entry or prefix product of its set (a partition's row is complete before any
// later partition reads it), f a strip or first-column factor of the traversal and c a power.
// So when the least nonzero |a|, |f| and |c| of a set have products above 2 DBL_MIN, no product
// of that set came near the bottom of the normal range (zero factors give exact zeros). The
// loops themselves only keep the least factor; watch_tables() scans the tables once at the end.
class WatchedSeriesTables : public SeriesTables<double> {
public:
  void first_column(int w, int h, int nmu, double cctmp) noexcept {
    SeriesTables<double>::first_column(w, h, nmu, cctmp);
    least_first_ = least_nonzero(least_first_, cctmp);
  }
  void strip(int w, int h, int nmu, double beta, int slm) noexcept {
    SeriesTables<double>::strip(w, h, nmu, beta, slm);
    least_beta_ = least_nonzero(least_beta_, beta);
  }

  // The terms as SeriesTables forms them; a product of exactly DBL_MIN (which the range flags,
  // testing below DBL_MIN, pass) may be one rounded up from below it.
  void shorter_term(int w, int sl, double z) noexcept {
    if (z != 0.0) {
      const double sx = this->sets_.jack(0, w);
      for (std::size_t i = 0; i < this->nrows_; ++i) {
        const double scaled = this->sets_.jack(i + 1, w) * this->firstfac_;
        const double prod = scaled * sx;
        if (at_bottom(scaled) || at_bottom(prod) || at_bottom(z * prod))
          this->sinks_.flags[i] |= watched_underflow;
      }
    }
    SeriesTables<double>::shorter_term(w, sl, z);
  }
  void full_length_term(int nmu, double tsq, int sl, double z) noexcept {
    const double sx = this->sets_.jack(0, nmu);
    for (std::size_t i = 0; i < this->nrows_; ++i) {
      const double step = this->prodxprody_[i] * tsq;
      const double chain = step * this->cc_[i];
      const double xc = sx * chain;
      const double scaled = xc * this->firstfac_;
      const double prod = scaled * this->sets_.jack(i + 1, nmu);
      if (at_bottom(step) || at_bottom(chain) || at_bottom(xc) || at_bottom(scaled) ||
          at_bottom(prod) || at_bottom(z * prod))
        this->sinks_.flags[i] |= watched_underflow;
    }
    SeriesTables<double>::full_length_term(nmu, tsq, sl, z);
  }

  // After the traversal: watched_underflow for the rows whose tables, or x's, could have met a
  // product at most DBL_MIN (every row for x's).
  void watch_tables() noexcept {
    for (std::size_t set = 0; set <= this->nrows_; ++set) {
      if (set_clear(set)) continue;
      if (set > 0) {
        this->sinks_.flags[set - 1] |= watched_underflow;
        continue;
      }
      for (std::size_t i = 0; i < this->nrows_; ++i) this->sinks_.flags[i] |= watched_underflow;
    }
  }

private:
  static bool at_bottom(double v) noexcept { return std::fabs(v) == DBL_MIN; }
  static double least_nonzero(double least, double v) noexcept {
    const double u = std::fabs(v);
    return u != 0.0 && u < least ? u : least;
  }
  static double least_nonzero_of(const double *v, std::size_t count) noexcept {
    double least = HUGE_VAL;
    for (std::size_t k = 0; k < count; ++k) least = least_nonzero(least, v[k]);
    return least;
  }
  // log2 of a least magnitude (infinite when there was none: nothing to bound).
  static double lg(double v) noexcept { return v == HUGE_VAL ? HUGE_VAL : std::log2(v); }
  bool set_clear(std::size_t set) noexcept {
    const TableShape &shape = this->sets_.shape();
    const double *jack = this->sets_.values(set);
    const double entries = lg(least_nonzero_of(jack, shape.jack));
    const double powers = lg(least_nonzero_of(jack + shape.jack, shape.power));
    const double prefix = lg(least_nonzero_of(jack + shape.jack + shape.power, shape.prefix));
    const double beta = lg(least_beta_), first = lg(least_first_);
    // Each sum bounds the log2 of a product below; 2 DBL_MIN leaves room for the roundings.
    const double floor = std::log2(DBL_MIN) + 1.0;
    return entries + beta > floor && entries + beta + powers > floor && prefix + first > floor &&
           prefix + first + entries > floor;
  }

  double least_beta_ = HUGE_VAL, least_first_ = HUGE_VAL;
};

} // namespace srx::detail

#endif
