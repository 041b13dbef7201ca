#include "detail/range/pfq.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <type_traits>

#include "detail/memory/buffer.h"
#include "detail/memory/cancel_flag.h"
#include "detail/memory/row_sums.h"
#include "detail/memory/storage_limit.h"
#include "detail/numbers/number.h"
#include "detail/numbers/scaled.h"
#include "detail/range/precision.h"
#include "detail/series/partition_directory.h"
#include "detail/series/series_tables.h"
#include "detail/series/table_sets.h"
#include "detail/series/traversal.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

namespace {

// significand * 2^exponent in double (inf or 0 beyond its range) or in Scaled: the long double
// significand is first split into a fraction in [1/2, 1) and a power of two.
double to_number(const UnitJack &u, const double *) noexcept { return unit_jack_to_double(u); }
Scaled to_number(const UnitJack &u, const Scaled *) noexcept {
  int e = 0;
  const double f = static_cast<double>(std::frexp(u.significand, &e));
  return Scaled(f).times_power_of_two(u.exponent + e);
}

// c^0 .. c^max, each correct to the rounding of a double.
template <class T> void powers_of(double c, int max, T *out) noexcept {
  UnitJack v;
  for (int k = 0; k <= max; ++k) {
    out[k] = to_number(v, static_cast<const T *>(nullptr));
    v.significand *= static_cast<long double>(c);
    renormalise(v);
  }
}

// The same powers as fractions f_k in [1/2, 1] (0 for c = 0 beyond k = 0) with binary
// exponents e_k of their own, c^k = f_k 2^e_k: the value to_number gives, with the exponent
// kept apart.
void powers_by_degree(double c, int max, double *fraction, std::int64_t *exponent) noexcept {
  UnitJack v;
  for (int k = 0; k <= max; ++k) {
    int e = 0;
    fraction[k] = static_cast<double>(std::frexp(v.significand, &e));
    exponent[k] = fraction[k] == 0.0 ? 0 : static_cast<std::int64_t>(v.exponent) + e;
    v.significand *= static_cast<long double>(c);
    renormalise(v);
  }
}

// A row all of whose entries equal its first: X = c 1_n, for which C_k(X) = c^|k| C_k(1_n).
bool scalar_row(const double *row, int n) noexcept {
  for (int m = 1; m < n; ++m)
    if (!(row[m] == row[0])) return false;
  return std::isfinite(row[0]);
}

// The traversal's table operations for pfq: tables for every X that is not a multiple of the
// identity (set i is row i), Q_k(1^n) in closed form for the other side. Terms, with the
// orders of the two-argument series (firstfac = 1, Sx = Q(1^n)):
//   shorter:     prod = S_i(w,n) * U(w)
//   full-length: cc_i = (prod_i(n) * tsq) * cc_i;  prod = (U(nmu) * cc_i) * S_i(nmu,n)
// and for a row c 1_n, Q_k(c 1_n) = c^|k| Q_k(1^n) without tables:
//   shorter:     prod = (U(w) * U(w)) * c^sl
//   full-length: cc_i = tsq * cc_i;  prod = ((U(nmu) * cc_i) * U(nmu)) * c^sl.
// Where alpha absorbs its own parts in double, Q_k(1^n) squared loses them to a finite wrong
// value that no later step can tell from a right one; the rows c 1_n then take tables of their
// own, whose false poles the precision steps evaluate again.
inline bool scalar_rows_hold_their_factors(const Request &r) noexcept {
  return !alpha_absorbs_its_parts(r.alpha);
}

template <class T> class OneArgumentTables {
public:
  // by_degree (double only, every row a multiple of the identity): the powers c^k are kept as
  // fractions with their exponents apart (power_exponent), for a traversal whose coefficients
  // carry an exponent per degree too.
  bool prepare(const Request &r, const TableShape &shape, const SeriesSinks<T> &sinks,
               bool scalar_rows, bool by_degree = false) noexcept {
    n_ = static_cast<std::size_t>(r.n);
    nrows_ = static_cast<std::size_t>(r.nrows);
    coef_stride_ = static_cast<std::size_t>(r.max) + 1;
    sinks_ = sinks;
    alpha_ = r.alpha;
    if (!scalar_.allocate(nrows_ + 1) || !set_.allocate(nrows_ + 1)) return false;
    std::size_t scalars = 0, tabled = 0;
    for (std::size_t i = 0; i < nrows_; ++i) {
      scalar_[i] = scalar_rows && scalar_rows_hold_their_factors(r) && scalar_row(r.rows[i], r.n)
                       ? 1
                       : 0;
      set_[i] = scalar_[i] != 0 ? scalars++ : tabled++;
    }
    std::size_t powers = 0;
    if (!checked_mul(scalars, coef_stride_, powers)) return false;
    if (!level_.allocate(n_ + 1) || !sets_.allocate(shape, tabled) || !cc_.allocate(nrows_ + 1) ||
        !prodn_.allocate(nrows_ + 1) ||
        !unit_.allocate(static_cast<std::size_t>(shape.w) + 1) || !powers_.allocate(powers + 1) ||
        (by_degree && !power_exponents_.allocate(powers + 1)))
      return false;
    watch_ = std::is_same_v<T, double> && sinks_.flags != nullptr && sinks_.abs != nullptr;
    for (std::size_t i = 0; i < nrows_; ++i) {
      cc_[i] = T(1.0);
      if (scalar_[i] != 0) {
        T *p = powers_.data() + set_[i] * coef_stride_;
        if constexpr (std::is_same_v<T, double>) {
          if (by_degree)
            powers_by_degree(r.rows[i][0], r.max, p,
                             power_exponents_.data() + set_[i] * coef_stride_);
          else
            powers_of(r.rows[i][0], r.max, p);
        } else {
          powers_of(r.rows[i][0], r.max, p);
        }
        prodn_[i] = T(1.0);
        if (watch_ && r.rows[i][0] != 0.0)
          for (std::size_t k = 0; k < coef_stride_; ++k)
            if (at_bottom(p[k])) watched(i);
      } else {
        // Rows with tables are not watched (their tables' products are not looked at): the
        // a-priori bound decides for them.
        if (watch_) watched(i);
        sets_.fill(set_[i], r.rows[i]);
        prodn_[i] = sets_.product(set_[i]);
      }
      sinks_.coef[i * coef_stride_] = T(1.0);
      if (sinks_.abs != nullptr) sinks_.abs[i * coef_stride_] = T(1.0);
    }
    unit_[1] = T(1.0);
    for (std::size_t h = 0; h <= n_; ++h) level_[h] = UnitJack{};
    return true;
  }

  // Only the rows with tables take the horizontal strips.
  bool needs_strips() const noexcept { return sets_.sets() > 0; }

  // Q(1^n) of the partition just formed at level h < n from that of its predecessor: the
  // previous partition at level h, or (a new row, l[h] = 1) the partition at level h - 1.
  void formed(const int *l, int h, int, int w) noexcept {
    if (w == 0) return;
    UnitJack u = l[h] == 1 ? level_[static_cast<std::size_t>(h) - 1] : level_[static_cast<std::size_t>(h)];
    u.significand *= unit_jack_step(l, h, static_cast<int>(n_), alpha_);
    renormalise(u);
    level_[static_cast<std::size_t>(h)] = u;
    unit_[static_cast<std::size_t>(w)] = to_number(u, static_cast<const T *>(nullptr));
    // Q(1^n) is rounded once from its long double form; below the normal range (or beyond
    // it) the double rounds differently from a type with an exponent of its own.
    if (watch_ && (at_bottom(unit_[static_cast<std::size_t>(w)]) ||
                   !is_finite_number(unit_[static_cast<std::size_t>(w)])))
      for (std::size_t i = 0; i < nrows_; ++i)
        if (scalar_[i] != 0) watched(i);
  }

  void first_column(int w, int h, int nmu, T cctmp) noexcept {
    sets_.first_column(w, h, nmu, cctmp);
  }
  void strip(int w, int h, int nmu, T beta, int slm) noexcept {
    sets_.strip(w, h, nmu, beta, slm);
  }
  void empty_strip(int w, int h) noexcept { sets_.empty_strip(w, h); }

  void shorter_term(int w, int sl, T z) noexcept {
    const T u = unit_[static_cast<std::size_t>(w)];
    for (std::size_t i = 0; i < nrows_; ++i) {
      const T prod = scalar_[i] != 0 ? (u * u) * power_of(i, sl) : sets_.jack(set_[i], w) * u;
      if (watch_ && scalar_[i] != 0 && !is_zero(z) &&
          (lost(u, u, u * u) || lost(u * u, power_of(i, sl), prod) || lost(z, prod, z * prod)))
        watched(i);
      const std::size_t k = entry(i, sl);
      sinks_.add_term(i, k, z, prod);
      sinks_.cap_sum(i, k);
    }
  }

  void restart_chain() noexcept {
    for (std::size_t i = 0; i < nrows_; ++i) cc_[i] = T(1.0);
  }

  void full_length_term(int nmu, T tsq, int sl, T z) noexcept {
    const T u = unit_[static_cast<std::size_t>(nmu)];
    for (std::size_t i = 0; i < nrows_; ++i) {
      const T step = prodn_[i] * tsq, before = cc_[i];
      cc_[i] = step * before;
      const T prod = scalar_[i] != 0 ? ((u * cc_[i]) * u) * power_of(i, sl)
                                     : (u * cc_[i]) * sets_.jack(set_[i], nmu);
      if (watch_ && scalar_[i] != 0) {
        const T uc = u * cc_[i], ucu = uc * u;
        // The chain carries into the later terms, whatever this coefficient is.
        if (lost(prodn_[i], tsq, step) || lost(step, before, cc_[i]) ||
            (!is_zero(z) && (lost(u, cc_[i], uc) || lost(uc, u, ucu) ||
                             lost(ucu, power_of(i, sl), prod) || lost(z, prod, z * prod))))
          watched(i);
      }
      const std::size_t k = entry(i, sl);
      sinks_.add_term(i, k, z, prod);
      sinks_.check_sum(i, k);
    }
  }

  // Of a scalar row prepared by_degree: c^k = power * 2^power_exponent(i, k).
  std::int64_t power_exponent(std::size_t i, int k) const noexcept {
    return power_exponents_[set_[i] * coef_stride_ + static_cast<std::size_t>(k)];
  }

private:
  std::size_t entry(std::size_t i, int sl) const noexcept {
    return i * coef_stride_ + static_cast<std::size_t>(sl);
  }
  // What pass A's flags leave out for a scalar row (series_tables.h, watched_underflow): a
  // product at most DBL_MIN in magnitude from nonzero factors (0 included), which may have been
  // rounded to fewer than 53 bits, or a value at the bottom of the normal range.
  static bool at_bottom(T v) noexcept {
    if constexpr (std::is_same_v<T, double>) return std::fabs(v) <= DBL_MIN;
    else return false;
  }
  static bool lost(T a, T b, T ab) noexcept {
    return at_bottom(ab) && !is_zero(a) && !is_zero(b);
  }
  void watched(std::size_t i) noexcept { sinks_.flags[i] |= watched_underflow; }

  T power_of(std::size_t i, int sl) const noexcept {
    return powers_[set_[i] * coef_stride_ + static_cast<std::size_t>(sl)];
  }

  TableSets<T> sets_; // the rows that are not multiples of the identity
  std::size_t n_ = 0, nrows_ = 0, coef_stride_ = 0;
  double alpha_ = 0.0;
  bool watch_ = false; // pass A in double: the scalar rows are watched
  SeriesSinks<T> sinks_;
  Buffer<std::uint8_t> scalar_;
  Buffer<std::size_t> set_; // a row's table set, or its place among the scalar rows
  Buffer<UnitJack> level_; // Q(1^n) of the partition last formed at each level
  Buffer<T> cc_, prodn_, unit_, powers_;
  Buffer<std::int64_t> power_exponents_; // by_degree only
};

// Bytes of a pfq traversal over `rows` rows in T: the tables of every row (an upper bound:
// scalar rows need less) and the closed-form values.
bool pfq_bytes(const Request &r, const TableShape &shape, std::size_t value_bytes,
               std::size_t &bytes) noexcept {
  std::size_t per_set = 0, all = 0;
  return values_per_variable_set(shape, per_set) &&
         checked_mul(per_set, static_cast<std::size_t>(r.nrows), all) &&
         checked_add(all, static_cast<std::size_t>(shape.w) + 1, all) &&
         checked_add(all, 2 * static_cast<std::size_t>(r.nrows) * (static_cast<std::size_t>(r.max) + 2), all) &&
         checked_mul(all, value_bytes, bytes);
}

// Bytes of one row of a pfq evaluation in a number type of value_bytes: its tables, chain
// values and closed-form values, and its degree sums and magnitudes.
bool pfq_row_bytes(const Request &r, std::size_t value_bytes, std::size_t &bytes) noexcept {
  int w = 0;
  TableShape shape;
  std::size_t per_set = 0;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 2;
  return directory_size(r.max, r.n, w) && shape.compute(r.n, r.max, w) &&
         values_per_variable_set(shape, per_set) && checked_add(per_set, 4 * stride, bytes) &&
         checked_mul(bytes, value_bytes, bytes);
}

} // namespace

void renormalise(UnitJack &u) noexcept {
  constexpr long double above = 0x1p+4000L, below = 0x1p-4000L;
  const long double a = std::fabs(u.significand);
  if (a > above || (a != 0.0L && a < below)) {
    int e = 0;
    u.significand = std::frexp(u.significand, &e);
    u.exponent += e;
  }
}

double unit_jack_to_double(const UnitJack &u) noexcept {
  int e = 0;
  const double f = static_cast<double>(std::frexp(u.significand, &e));
  const std::int64_t total = u.exponent + e;
  return std::ldexp(f, static_cast<int>(total > 4096 ? 4096 : (total < -4096 ? -4096 : total)));
}

long double unit_jack_step(const int *l, int h, int n, double alpha) noexcept {
  // Box (h, j) added, j = l[h]: J(1^n) gains n - h + 1 + alpha (j - 1); in c', the boxes of row
  // h (legs 0) go from alpha^(j-1) (j-1)! to alpha^j j!, and each box (i, j) above it, arm
  // l[i] - j, has its leg raised from h - 1 - i to h - i.
  const long double a = alpha;
  const int j = l[h];
  long double r = (static_cast<long double>(n - h + 1) + a * (j - 1)) / (a * j);
  for (int i = 1; i < h; ++i) {
    const long double arm = a * (1 + (l[i] - j));
    r *= (static_cast<long double>(h - 1 - i) + arm) / (static_cast<long double>(h - i) + arm);
  }
  return r;
}

Status pfq_pass_a(const Request &r, const PassA &out, int &coefficient_exponent_bound) noexcept {
  int w = 0;
  TableShape shape;
  std::size_t count = 0, bytes = 0;
  if (!directory_size(r.max, r.n, w) || !shape.compute(r.n, r.max, w) ||
      !checked_mul(static_cast<std::size_t>(r.nrows), static_cast<std::size_t>(r.max) + 1, count) ||
      !pfq_bytes(r, shape, sizeof(double), bytes) || !within_storage_cap(bytes))
    return Status::too_large;
  OneArgumentTables<double> tables;
  return run_pass_a(r, w, out, coefficient_exponent_bound, tables,
                    [&](OneArgumentTables<double> &t, const SeriesSinks<double> &sinks) noexcept {
                      return t.prepare(r, shape, sinks, true);
                    });
}

ExtendedContext make_pfq_context(const Request &r, const double *ones, const ExtendedOptions &o,
                                 int coefficient_exponent_bound) noexcept {
  Request at_ones = r;
  at_ones.x = ones;
  ExtendedContext c = make_extended_context(at_ones, o, coefficient_exponent_bound, 0);
  c.prefactor = Scaled(1.0);
  // pfq_pass_a watches its scalar rows and marks the others unwatched.
  c.tables_watched = true;
  return c;
}

Status pfq_scaled_sums(const Request &r, Scaled *coef, Scaled *mag, int &pole_degree) noexcept {
  int w = 0;
  TableShape shape;
  std::size_t bytes = 0;
  if (!directory_size(r.max, r.n, w) || !shape.compute(r.n, r.max, w) ||
      !pfq_bytes(r, shape, sizeof(Scaled), bytes) || !within_storage_cap(bytes))
    return Status::too_large;
  BasicTraversal<Scaled> traversal;
  OneArgumentTables<Scaled> tables;
  if (!traversal.prepare(r, w) ||
      !tables.prepare(r, shape, SeriesSinks<Scaled>{coef, mag, nullptr}, true))
    return Status::out_of_memory;
  traversal.run(tables);
  pole_degree = traversal.pole_degree();
  return Status::ok;
}

bool all_scalar_rows(const Request &r) noexcept {
  // The rows then take their own tables in every pass (OneArgumentTables::prepare).
  if (!scalar_rows_hold_their_factors(r)) return false;
  for (int i = 0; i < r.nrows; ++i)
    if (!scalar_row(r.rows[i], r.n)) return false;
  return true;
}

Status pfq_scalar_sums(const Request &r, Scaled *coef, Scaled *mag, std::uint8_t *exact,
                       int &coefficient_exponent_bound) noexcept {
  int w = 0;
  TableShape shape;
  std::size_t bytes = 0;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  if (!directory_size(r.max, r.n, w) || !shape.compute(r.n, r.max, w) ||
      !pfq_bytes(r, shape, sizeof(double), bytes) || !within_storage_cap(bytes))
    return Status::too_large;
  RowSums<double> sums;
  if (Status s = sums.allocate(nrows, r.max); s != Status::ok) return s;
  const double *c = sums.coef(), *a = sums.mag();
  const std::uint8_t *flags = sums.flags();
  Traversal traversal;
  OneArgumentTables<double> tables;
  if (!traversal.prepare(r, w) || !traversal.scale_by_degree() ||
      !tables.prepare(r, shape, SeriesSinks<double>{sums.coef(), sums.mag(), sums.flags()}, true,
                      true))
    return Status::out_of_memory;
  traversal.run(tables);
  coefficient_exponent_bound = traversal.coefficient_exponent_bound();
  const bool usable = r.alpha != 0.0 && std::isfinite(r.alpha);
  for (std::size_t i = 0; i < nrows; ++i) {
    const bool scalar = scalar_row(r.rows[i], r.n);
    bool ok = usable && scalar && (flags[i] | traversal.range_events()) == 0;
    for (std::size_t k = 0; k < stride; ++k) {
      const std::size_t at = i * stride + k;
      if (!std::isfinite(c[at]) || !std::isfinite(a[at])) ok = false;
      // Degree 0 is the empty partition's term 1 itself; a term of degree k >= 1 is the kept
      // coefficient times the kept power (times Q(1^n) twice), each short of its exponent.
      const std::int64_t e = k == 0 || !scalar
                                 ? 0
                                 : traversal.degree_exponent(static_cast<int>(k)) +
                                       tables.power_exponent(i, static_cast<int>(k));
      coef[at] = Scaled(c[at]).times_power_of_two(e);
      mag[at] = Scaled(a[at]).times_power_of_two(e);
    }
    exact[i] = ok ? 1 : 0;
  }
  return Status::ok;
}

Status pfq_pass_b_rows(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                       ExtendedValue *out, int) noexcept {
  std::size_t row = 0;
  if (!pfq_row_bytes(c.r, sizeof(Scaled), row)) return Status::too_large;
  return pass_b_together(c, index, count, out, pfq_scaled_sums, row);
}

namespace {

// A chunk of rows that are all multiples of the identity: their sums by the double pass with
// an exponent per degree, the rows it kept exact finished from them, pass B for the others.
Status pfq_scalar_chunk(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                        int &coefficient_exponent_bound, std::size_t budget) noexcept {
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  // The Scaled sums, and whether the pass kept each row exact.
  RowSums<Scaled> sums;
  Buffer<std::size_t> rest;
  Buffer<double> ones;
  if (Status st = sums.allocate(nrows, r.max); st != Status::ok) return st;
  if (!rest.allocate(nrows) || !ones.allocate(static_cast<std::size_t>(r.n)))
    return Status::out_of_memory;
  for (int m = 0; m < r.n; ++m) ones[static_cast<std::size_t>(m)] = 1.0;
  const std::uint8_t *exact = sums.flags();
  if (Status st = pfq_scalar_sums(r, sums.coef(), sums.mag(), sums.flags(),
                                  coefficient_exponent_bound);
      st != Status::ok)
    return st;
  ExtendedContext c = make_pfq_context(r, ones.data(), o, coefficient_exponent_bound);
  if (c.model_status != Status::ok) return c.model_status;
  c.budget = budget;
  std::size_t nrest = 0;
  for (std::size_t i = 0; i < nrows; ++i) {
    if (exact[i] == 0) {
      rest[nrest++] = i;
      continue;
    }
    finish_scaled_row(sums.coef(i), sums.mag(i), r.max, c.prefactor, c.tol, INT_MAX, c.model,
                      r.rows[i], out[i]);
  }
  return nrest == 0 ? Status::ok : pfq_pass_b_rows(c, rest.data(), nrest, out, 1);
}

// One chunk of rows: pass A, the rows it finishes, pass B (within the budget) for the others.
Status pfq_chunk(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                 int &coefficient_exponent_bound, std::size_t budget) noexcept {
  if (r.nrows > 0 && all_scalar_rows(r)) {
    const Status s = pfq_scalar_chunk(r, o, out, coefficient_exponent_bound, budget);
    // Its sums in Scaled take three times the storage of the double pass: where they do not
    // fit, the double pass alone is tried (the same bits wherever both finish a row).
    if (s != Status::out_of_memory && s != Status::too_large) return s;
  }
  PassASums sums;
  if (Status s = sums.allocate(r); s != Status::ok) return s;
  Buffer<double> ones;
  if (!ones.allocate(static_cast<std::size_t>(r.n))) return Status::out_of_memory;
  for (int m = 0; m < r.n; ++m) ones[static_cast<std::size_t>(m)] = 1.0;
  if (Status s = pfq_pass_a(r, sums.view(), coefficient_exponent_bound); s != Status::ok) return s;
  ExtendedContext c = make_pfq_context(r, ones.data(), o, coefficient_exponent_bound);
  if (c.model_status != Status::ok) return c.model_status;
  c.budget = budget;
  return finish_or_pass_b(c, sums.view(), out, PassBStep{pfq_pass_b_rows, 1});
}

} // namespace

Status pfq_extended(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                    int &coefficient_exponent_bound, std::size_t budget) noexcept {
  std::size_t row = 0;
  if (!pfq_row_bytes(r, sizeof(double), row)) return Status::too_large;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  std::size_t chunk = budget / row;
  if (chunk < 1) chunk = 1;
  for (std::size_t first = 0; first < nrows; first += chunk) {
    if (first > 0 && cancel_requested(o.cancel)) return Status::cancelled;
    Request sub = r;
    sub.rows = r.rows + first;
    sub.nrows = static_cast<int>(nrows - first < chunk ? nrows - first : chunk);
    if (Status s = pfq_chunk(sub, o, out + first, coefficient_exponent_bound, budget);
        s != Status::ok)
      return s;
  }
  return Status::ok;
}

} // namespace srx::detail
