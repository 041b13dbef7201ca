// The reference engine: the traversal's table operations applied to the tables of x and then,
// one row after another, to the tables of every row of Y, each row with tables of its own.
// Simple and slow for large batches (each operation touches every row's tables); it is the
// oracle against which any faster engine is checked bit for bit.
#include <cmath>

#include "detail/buffer.h"
#include "detail/coefficient.h"
#include "detail/degree_sums.h"
#include "detail/partition_directory.h"
#include "detail/prefactor.h"
#include "detail/storage_limit.h"
#include "detail/traversal.h"
#include "detail/variable_tables.h"

namespace srx::detail {

// Fills coef with one block of max + 1 degree sums per row of Y, so 3 rows at max 4 take 15
// doubles. reference_degree_sums checks the sizes, clears coef, and lets a Traversal drive
// ReferenceTables: the column and strip callbacks build table entries for x and the rows alike,
// and the term callbacks multiply them into the sums. The size functions return false on overflow,
// before anything is allocated.
bool accumulator_count(const Request &r, std::size_t &count) noexcept {
  return checked_mul(static_cast<std::size_t>(r.nrows), static_cast<std::size_t>(r.max) + 1,
                     count);
}

namespace {

// Doubles per variable set: Jack table, power table and prefix products.
bool doubles_per_variable_set(const TableShape &s, std::size_t &count) noexcept {
  std::size_t a = 0;
  return checked_add(s.jack, s.power, a) && checked_add(a, s.prefix, count);
}

// The traversal's visitor. One allocation holds nrows + 1 equal blocks, x first, each laid out as
// Jack table, power table, prefix products. The grouping of every product fixes its rounding, so
// regrouping breaks the bit-for-bit comparison.
class ReferenceTables {
public:
  bool prepare(const Request &r, const TableShape &shape, double *coef) noexcept {
    shape_ = shape;
    n_ = static_cast<std::size_t>(r.n);
    stride_ = static_cast<std::size_t>(r.max) + 2;
    nrows_ = static_cast<std::size_t>(r.nrows);
    coef_ = coef;
    coef_stride_ = static_cast<std::size_t>(r.max) + 1;
    std::size_t per_set = 0, all = 0;
    if (!doubles_per_variable_set(shape, per_set) || !checked_mul(per_set, nrows_ + 1, all))
      return false;
    if (!store_.allocate(all) || !cc_.allocate(nrows_) || !prodxprody_.allocate(nrows_))
      return false;
    per_set_ = per_set;
    init_variable_tables(shape_, r.x, prod(0), pw(0), S(0));
    for (std::size_t i = 0; i < nrows_; ++i)
      init_variable_tables(shape_, r.rows[i], prod(i + 1), pw(i + 1), S(i + 1));
    for (std::size_t i = 0; i < nrows_; ++i) {
      prodxprody_[i] = prod(i + 1)[n_] * prod(0)[n_];
      cc_[i] = 1.0;
    }
    firstfac_ = prefactor(r.x, r.n);
    // The degree 0 sum is the prefactor alone. coef must already be zero here, because the term
    // callbacks add onto it.
    for (std::size_t i = 0; i < nrows_; ++i) coef_[i * coef_stride_] = firstfac_;
    return true;
  }

  void formed(const int *, int, int, int) noexcept {}

  void first_column(int w, int h, int nmu, double cctmp) noexcept {
    for (std::size_t set = 0; set <= nrows_; ++set) {
      double *s = S(set);
      at(s, w, h) = (prod(set)[h] * cctmp) * at(s, nmu, h);
    }
  }

  // Adds onto column m of entry w from column m - 1 of entry nmu, so a partition with several
  // strips collects them all before empty_strip sums across the columns.
  void strip(int w, int h, int nmu, double beta, int slm) noexcept {
    for (std::size_t set = 0; set <= nrows_; ++set) {
      double *s = S(set);
      const double *p = pw(set);
      for (int m = h + 1; m <= shape_.n; ++m)
        at(s, w, m) = ((at(s, nmu, m - 1) * beta) * power(p, m, slm)) + at(s, w, m);
    }
  }

  // Running sum over the columns from h to n: 1, 2, 3 becomes 1, 3, 6. m must ascend, since each
  // step reads the column just updated.
  void empty_strip(int w, int h) noexcept {
    for (std::size_t set = 0; set <= nrows_; ++set) {
      double *s = S(set);
      for (int m = h; m <= shape_.n - 1; ++m) at(s, w, m + 1) = at(s, w, m) + at(s, w, m + 1);
    }
  }

  void shorter_term(int w, int sl, double z) noexcept {
    const double sx = at(S(0), w, shape_.n);
    for (std::size_t i = 0; i < nrows_; ++i) {
      double prod = (at(S(i + 1), w, shape_.n) * firstfac_) * sx;
      prod = cap_infinite(prod);
      double &acc = coef_[i * coef_stride_ + static_cast<std::size_t>(sl)];
      // A NaN product is dropped and leaves the sum as it was.
      if (!std::isnan(prod)) acc = z * prod + acc;
      acc = cap_infinite(acc);
    }
  }

  void restart_chain() noexcept {
    for (std::size_t i = 0; i < nrows_; ++i) cc_[i] = 1.0;
  }

  // cc_ carries over between calls, gaining one factor prodxprody_ * tsq each time, so
  // restart_chain must come before each new chain. With prodxprody_ 0.5 and tsq 2 then 4, cc_ goes
  // 1, 1, 2. Unlike shorter_term, the sum itself is not passed through cap_infinite.
  void full_length_term(int nmu, double tsq, int sl, double z) noexcept {
    const double sx = at(S(0), nmu, shape_.n);
    for (std::size_t i = 0; i < nrows_; ++i) {
      cc_[i] = (prodxprody_[i] * tsq) * cc_[i];
      double prod = ((sx * cc_[i]) * firstfac_) * at(S(i + 1), nmu, shape_.n);
      prod = cap_infinite(prod);
      double &acc = coef_[i * coef_stride_ + static_cast<std::size_t>(sl)];
      if (!std::isnan(prod)) acc = z * prod + acc;
    }
  }

private:
  // Variable set 0 is x, set i + 1 is row i of Y.
  double *S(std::size_t set) noexcept { return store_.data() + set * per_set_; }
  double *pw(std::size_t set) noexcept { return S(set) + shape_.jack; }
  double *prod(std::size_t set) noexcept { return pw(set) + shape_.power; }
  // N counts from 0 but m from 1: with n_ = 3, N = 2 and m = 1 give index 6.
  double &at(double *s, int N, int m) noexcept {
    return s[static_cast<std::size_t>(N) * n_ + static_cast<std::size_t>(m) - 1];
  }
  // Each variable has max + 2 slots, so exponents run from 0 to max + 1.
  double power(const double *p, int m, int e) const noexcept {
    return p[stride_ * static_cast<std::size_t>(m) + static_cast<std::size_t>(e)];
  }

  TableShape shape_;
  std::size_t n_ = 0, stride_ = 0, nrows_ = 0, per_set_ = 0, coef_stride_ = 0;
  double firstfac_ = 1.0;
  double *coef_ = nullptr;
  Buffer<double> store_, cc_, prodxprody_;
};

} // namespace

// Must match what ReferenceTables::prepare allocates: nrows + 1 variable sets plus two doubles per
// row for cc_ and prodxprody_. With 100 doubles per set and 3 rows that is 406 doubles.
bool reference_working_bytes(const Request &r, std::size_t &bytes) noexcept {
  int w = 0;
  if (!directory_size(r.max, r.n, w)) return false;
  TableShape shape;
  std::size_t per_set = 0, all = 0, rows = 0;
  return shape.compute(r.n, r.max, w) && doubles_per_variable_set(shape, per_set) &&
         checked_mul(per_set, static_cast<std::size_t>(r.nrows) + 1, all) &&
         checked_mul(static_cast<std::size_t>(r.nrows), 2, rows) && checked_add(all, rows, all) &&
         checked_mul(all, sizeof(double), bytes);
}

// The whole working storage of a call: tables, accumulators and directory (the traversal's
// O(n) scratch is left out).
bool reference_call_bytes(const Request &r, std::size_t &bytes) noexcept {
  int w = 0;
  std::size_t tables = 0, acc = 0, dir = 0, all = 0;
  return directory_size(r.max, r.n, w) && reference_working_bytes(r, tables) &&
         accumulator_count(r, acc) && checked_mul(acc, sizeof(double), acc) &&
         checked_mul(static_cast<std::size_t>(w) + 1, sizeof(int), dir) &&
         checked_add(tables, acc, all) && checked_add(all, dir, bytes);
}

Status reference_degree_sums(const Request &r, double *coef) noexcept {
  int w = 0;
  if (!directory_size(r.max, r.n, w)) return Status::too_large;
  TableShape shape;
  if (!shape.compute(r.n, r.max, w)) return Status::too_large;
  std::size_t count = 0;
  if (!accumulator_count(r, count)) return Status::too_large;
  // Checked against the cap before any of it is filled.
  std::size_t bytes = 0;
  if (!reference_call_bytes(r, bytes) || !within_storage_cap(bytes)) return Status::too_large;
  // Must precede tables.prepare, which writes the degree 0 sums; clearing afterwards would erase
  // them. A too_large return above leaves coef untouched.
  for (std::size_t k = 0; k < count; ++k) coef[k] = 0.0;
  Traversal traversal;
  ReferenceTables tables;
  if (!traversal.prepare(r, w) || !tables.prepare(r, shape, coef)) return Status::out_of_memory;
  traversal.run(tables);
  return Status::ok;
}

} // namespace srx::detail
