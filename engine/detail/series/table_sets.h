// The tables (variable_tables.h) of a number of variable sets, one block after another, and the
// traversal's three table steps applied to every set in turn. Set s holds, from its start, the
// Jack table S (shape.jack values), the power table (shape.power) and the prefix products
// (shape.prefix). Both two-argument and one-argument series keep their tables here: the
// two-argument series has x as set 0 and row i of Y as set i + 1; the one-argument series has
// only the rows that are not a multiple of the identity.
#ifndef SERIX_DETAIL_TABLE_SETS_H
#define SERIX_DETAIL_TABLE_SETS_H

#include <cstddef>

#include "detail/memory/buffer.h"
#include "detail/numbers/number.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

// T values per variable set: Jack table, power table and prefix products. False on overflow.
inline bool values_per_variable_set(const TableShape &s, std::size_t &count) noexcept {
  std::size_t a = 0;
  return checked_add(s.jack, s.power, a) && checked_add(a, s.prefix, count);
}

template <SeriesNumber T> class TableSets {
public:
  // Zero-filled storage for `sets` sets of the given shape; false when its size overflows or
  // it cannot be had.
  bool allocate(const TableShape &shape, std::size_t sets) noexcept {
    std::size_t per_set = 0, all = 0;
    if (!values_per_variable_set(shape, per_set) || !checked_mul(per_set, sets, all) ||
        !store_.allocate(all))
      return false;
    shape_ = shape;
    n_ = static_cast<std::size_t>(shape.n);
    stride_ = static_cast<std::size_t>(shape.max) + 2;
    per_set_ = per_set;
    sets_ = sets;
    return true;
  }

  // Set s made the tables of the variables v (n of them, doubles or already in T).
  template <class V> void fill(std::size_t s, const V *v) noexcept {
    init_tables(shape_, v, prod(s), pw(s), S(s));
  }

  // S(w, h) = (prod[h] * cctmp) * S(nmu, h): the first column of a new partition. The factors
  // of the traversal are in T, or in a type T multiplies by (a constant of a jet's tables).
  template <class F> void first_column(int w, int h, int nmu, F cctmp) noexcept {
    for (std::size_t s = 0; s < sets_; ++s) {
      T *t = S(s);
      at(t, w, h) = (prod(s)[h] * cctmp) * at(t, nmu, h);
    }
  }

  // S(w, m) += (S(nmu, m - 1) * beta) * v_m^slm for m = h + 1 .. n.
  template <class F> void strip(int w, int h, int nmu, F beta, int slm) noexcept {
    for (std::size_t s = 0; s < sets_; ++s) {
      T *t = S(s);
      const T *p = pw(s);
      for (int m = h + 1; m <= shape_.n; ++m)
        at(t, w, m) = ((at(t, nmu, m - 1) * beta) * power(p, m, slm)) + at(t, w, m);
    }
  }

  // S(w, m + 1) += S(w, m) for m = h .. n - 1: the partition has no strip to add.
  void empty_strip(int w, int h) noexcept {
    for (std::size_t s = 0; s < sets_; ++s) {
      T *t = S(s);
      for (int m = h; m <= shape_.n - 1; ++m) at(t, w, m + 1) = at(t, w, m) + at(t, w, m + 1);
    }
  }

  // Q_N of all n variables of set s, and their product v_1 ... v_n.
  T jack(std::size_t s, int N) noexcept { return at(S(s), N, shape_.n); }
  T product(std::size_t s) noexcept { return prod(s)[n_]; }

  std::size_t sets() const noexcept { return sets_; }
  const TableShape &shape() const noexcept { return shape_; }
  // The values of set s in the order above: Jack table, power table, prefix products.
  const T *values(std::size_t s) noexcept { return S(s); }

private:
  T *S(std::size_t s) noexcept { return store_.data() + s * per_set_; }
  T *pw(std::size_t s) noexcept { return S(s) + shape_.jack; }
  T *prod(std::size_t s) noexcept { return pw(s) + shape_.power; }
  T &at(T *t, int N, int m) noexcept {
    return t[static_cast<std::size_t>(N) * n_ + static_cast<std::size_t>(m) - 1];
  }
  T power(const T *p, int m, int e) const noexcept {
    return p[stride_ * static_cast<std::size_t>(m) + static_cast<std::size_t>(e)];
  }

  TableShape shape_;
  std::size_t n_ = 0, stride_ = 0, per_set_ = 0, sets_ = 0;
  Buffer<T> store_;
};

} // namespace srx::detail

#endif
