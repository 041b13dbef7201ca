#include "detail/range/extended.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <algorithm>
#include <atomic>

#include "detail/memory/buffer.h"
#include "detail/run/degree_sums.h"
#include "detail/numbers/exp.h"
#include "detail/series/partition_directory.h"
#include "detail/plan/plan.h"
#include "detail/range/error_estimate.h"
#include "detail/range/precision.h"
#include "detail/range/scalar_rows.h"
#include "detail/run/parallel_for.h"
#include "detail/run/reference_engine.h"
#include "detail/plan/set_replay.h"
#include "detail/series/series_tables.h"
#include "detail/memory/storage_limit.h"
#include "detail/series/traversal.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

namespace {

// Rows of pass B evaluated together (one traversal serves them): as many as fit this budget.
constexpr std::size_t pass_b_budget_bytes = std::size_t{32} << 20;

// Binary exponent above which |v| >= 1 can lie, 0 for |v| < 1; false for inf or NaN.
bool upper_exponent(double v, int &e) noexcept {
  if (!std::isfinite(v)) return false;
  e = (v == 0.0 || std::fabs(v) < 1.0) ? 0 : std::ilogb(v) + 1;
  return true;
}

// The tail estimate after degree K from the magnitudes a_0 .. a_K: a_K r/(1 - r), r the larger
// of the last two ratios; 0 when a_K = 0 (the series has ended: every later partition contains
// one of degree K); infinite when the terms do not decrease.
// The magnitudes come as doubles (pass A) or as Scaled (pass B); a double converts exactly.
template <class In> Scaled tail_estimate(const In *in, int K) noexcept {
  const Scaled aK(in[K]);
  if (aK.is_zero()) return Scaled(0.0);
  if (K == 0) return Scaled(HUGE_VAL);
  const Scaled aK1(in[K - 1]);
  if (aK1.is_zero()) return Scaled(HUGE_VAL);
  double r = (aK / aK1).to_double();
  if (K >= 2) {
    const Scaled aK2(in[K - 2]);
    if (!aK2.is_zero()) {
      const double r2 = (aK1 / aK2).to_double();
      if (r2 > r) r = r2;
    }
  }
  if (!(r < 1.0)) return Scaled(HUGE_VAL);
  return aK * Scaled(r / (1.0 - r));
}

// One row from its degree sums s and magnitudes a (k = 0 .. max), the prefactor P, the
// tolerance and the least degree of a pole (INT_MAX if none); the tail and rounding as the
// error model (error_estimate.h) estimates them for the row y.
template <class In>
void finish_row(const In *s, const In *a, int max, Scaled P, double tol, int pole_degree,
                const ErrorModel &model, const double *y, ExtendedValue &out) noexcept {
  const Scaled tau = Scaled(tol > 0.0 ? tol : default_convergence);
  const StoppedSum<Scaled> sum = sum_to_stop<Scaled>(s, a, max, tol, model, y);
  if (pole_degree <= sum.K || sum.S.is_nan()) {
    set_nan(out, sum.K);
    return;
  }
  const Scaled rounding = rounding_estimate(model, s, a, sum.K, double_unit_roundoff,
                                           double_rounding_multiple);
  const Scaled V = sum.S * P;
  // A prefactor beyond the range of the exponent (exp(-2 sum x) with |sum x| near 2^51) leaves
  // the value 0 or infinite: nothing is known of its error.
  const bool known = prefactor_in_range(P);
  const Scaled error = known ? (rounding + sum.tail) * abs(P) : Scaled(HUGE_VAL);
  const ConvergenceVerdict verdict = convergence(sum.tail, rounding, abs(sum.S), tau);
  write_value(out, V, V.is_zero() ? 0.0 : (V.is_negative() ? -1.0 : 1.0), error, sum.K);
  out.converged = known && verdict.converged;
  out.rounding_limited = known && verdict.rounding_limited;
}

// Pass B for `count` rows: the generic recurrences over Scaled, then each row finished.
Status pass_b_group(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                    ExtendedValue *out) noexcept {
  return pass_b_together(c, index, count, out, two_argument_scaled_sums);
}

} // namespace

Status two_argument_scaled_sums(const Request &r, Scaled *coef, Scaled *mag,
                                int &pole_degree) noexcept {
  int w = 0;
  TableShape shape;
  if (!directory_size(r.max, r.n, w) || !shape.compute(r.n, r.max, w)) return Status::too_large;
  BasicTraversal<Scaled> traversal;
  SeriesTables<Scaled> tables;
  if (!traversal.prepare(r, w) ||
      !tables.prepare(r, shape, Scaled(1.0), SeriesSinks<Scaled>{coef, mag, nullptr}))
    return Status::out_of_memory;
  traversal.run(tables);
  pole_degree = traversal.pole_degree();
  return Status::ok;
}

bool pass_b_row_bytes(const Request &r, std::size_t &bytes) noexcept {
  int w = 0;
  TableShape shape;
  std::size_t per_set = 0;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  return directory_size(r.max, r.n, w) && shape.compute(r.n, r.max, w) &&
         values_per_variable_set(shape, per_set) &&
         checked_add(per_set, 2 + 2 * stride, bytes) && checked_mul(bytes, sizeof(Scaled), bytes);
}

namespace {

// Pass B by the plan over Scaled: the plan recorded once per call, its x side replayed once,
// then every row replayed on tables of its own, row after row on each thread.
struct PlanPassB {
  const ExtendedContext *c;
  const BasicPlan<Scaled> *plan;
  const Scaled *sx;
  Scaled prodx_n;
  const std::size_t *index;
  ExtendedValue *out;
};

// The terms of one row while its tables are replayed (set_replay.h), firstfac = 1:
//   shorter: prod = Sy(w,n)*Sx(w,n); acc += z*prod; the chain restarts;
//   full:    cc = (prodxprody*tsq)*cc; prod = (Sx(rho,n)*cc)*Sy(rho,n); acc += z*prod.
struct RowTerms {
  const Scaled *sx;
  Scaled pxy, cc;
  Scaled *coef, *mag;

  void add(std::int32_t sl, Scaled z, Scaled prod) noexcept {
    if (prod.is_nan()) return;
    const Scaled term = z * prod;
    coef[sl] = term + coef[sl];
    mag[sl] = abs(term) + mag[sl];
  }
  void shorter(std::size_t k, const BasicPlanStep<Scaled> &s, Scaled sy) noexcept {
    add(s.sl, s.z, (sy * Scaled(1.0)) * sx[k]);
    cc = Scaled(1.0);
  }
  void full(std::size_t k, const BasicPlanStep<Scaled> &s, Scaled sy) noexcept {
    cc = (pxy * s.factor) * cc;
    add(s.sl, s.z, ((sx[k] * cc) * Scaled(1.0)) * sy);
  }
  void dropped(std::size_t, const BasicPlanStep<Scaled> &) noexcept { cc = Scaled(1.0); }
};

// A thread's tables for replaying one row after another of the plan.
struct RowReplayTables {
  TableShape shape;
  Buffer<Scaled> S, pw, prod, sums;

  Status prepare(const BasicPlan<Scaled> &plan, const Request &r) noexcept {
    const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
    if (!shape.compute(r.n, r.max, plan.w()) || !S.allocate(plan.entries() + 1) ||
        !pw.allocate(shape.power) || !prod.allocate(shape.prefix) || !sums.allocate(2 * stride))
      return Status::out_of_memory;
    return Status::ok;
  }
};

// Row index[j] of a plan's pass B replayed on a thread's tables and finished.
void plan_pass_b_row(const PlanPassB &work, RowReplayTables &t, std::size_t j) noexcept {
  const BasicPlan<Scaled> &plan = *work.plan;
  const Request &r = work.c->r;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  const std::size_t n = static_cast<std::size_t>(r.n);
  const std::size_t i = work.index[j];
  for (std::size_t e = 0; e < t.S.size(); ++e) t.S[e] = Scaled(0.0);
  for (std::size_t m = 1; m <= n; ++m) t.S[plan.empty_entry() + m - 1] = Scaled(1.0);
  for (std::size_t k = 0; k < 2 * stride; ++k) t.sums[k] = Scaled(0.0);
  init_powers(t.shape, r.rows[i], t.prod.data(), t.pw.data());
  RowTerms terms{work.sx, t.prod[n] * work.prodx_n, Scaled(1.0), t.sums.data(),
                 t.sums.data() + stride};
  t.sums[0] = Scaled(1.0);
  t.sums[stride] = Scaled(1.0);
  replay_set(plan, t.S.data(), t.pw.data(), t.prod.data(), terms);
  finish_row(t.sums.data(), t.sums.data() + stride, r.max, work.c->prefactor, work.c->tol,
             plan.pole_degree(), work.c->model, r.rows[i], work.out[i]);
}

} // namespace

void set_nan(ExtendedValue &v, int degree) noexcept {
  const double nan = std::nan("");
  v.value = nan;
  v.log_abs = nan;
  v.sign = nan;
  v.error = nan;
  v.log_error = nan;
  v.degree = degree;
  v.converged = false;
  v.rounding_limited = false;
}

Scaled tail_estimate(const Scaled *a, int K) noexcept { return tail_estimate<Scaled>(a, K); }

void write_value(ExtendedValue &out, Scaled V, double sign, Scaled error, int K) noexcept {
  out.value = V.to_double();
  out.log_abs = V.log_abs();
  out.sign = sign;
  out.error = error.to_double();
  out.log_error = log_of_error(error);
  out.degree = K;
}

Status pass_b_together(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                       ExtendedValue *out, ScaledSums sums_of, std::size_t row_bytes) noexcept {
  if (count == 0) return Status::ok;
  if (row_bytes != 0 && c.budget / row_bytes < count) {
    const std::size_t group = c.budget / row_bytes < 1 ? 1 : c.budget / row_bytes;
    for (std::size_t first = 0; first < count; first += group) {
      if (first > 0 && cancel_requested(c.cancel)) return Status::cancelled;
      const std::size_t here = count - first < group ? count - first : group;
      if (Status s = pass_b_together(c, index + first, here, out, sums_of, 0); s != Status::ok)
        return s;
    }
    return Status::ok;
  }
  const Request &r = c.r;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  // Every row's coefficient sums, then every row's magnitude sums.
  Buffer<Scaled> sums;
  Buffer<const double *> rows;
  if (Status s = allocate_by_degree(sums, 2 * count, r.max); s != Status::ok) return s;
  if (!rows.allocate(count)) return Status::out_of_memory;
  for (std::size_t j = 0; j < count; ++j) rows[j] = r.rows[index[j]];
  Request sub = r;
  sub.rows = rows.data();
  sub.nrows = static_cast<int>(count);
  Scaled *coef = sums.data();
  Scaled *mag = sums.data() + count * stride;
  int pole = INT_MAX;
  if (Status s = sums_of(sub, coef, mag, pole); s != Status::ok) return s;
  for (std::size_t j = 0; j < count; ++j)
    finish_row(coef + j * stride, mag + j * stride, r.max, c.prefactor, c.tol, pole, c.model,
               r.rows[index[j]], out[index[j]]);
  return Status::ok;
}

Status PassASums::allocate(const Request &r) noexcept {
  return sums_.allocate(static_cast<std::size_t>(r.nrows), r.max);
}

Status finish_or_pass_b(const ExtendedContext &c, const PassA &a, ExtendedValue *out,
                        const PassBStep &pass_b) noexcept {
  const std::size_t nrows = static_cast<std::size_t>(c.r.nrows);
  const std::size_t stride = static_cast<std::size_t>(c.r.max) + 1;
  Buffer<std::size_t> again;
  if (!again.allocate(nrows + 1)) return Status::out_of_memory;
  std::size_t nagain = 0;
  for (std::size_t i = 0; i < nrows; ++i)
    if (!finish_from_pass_a(c, i, a.coef + i * stride, a.abs + i * stride, a.flags[i], out[i]))
      again[nagain++] = i;
  return pass_b.run(c, again.data(), nagain, out);
}

void finish_scaled_row(const Scaled *s, const Scaled *a, int max, Scaled P, double tol,
                       int pole_degree, const ErrorModel &model, const double *y,
                       ExtendedValue &out) noexcept {
  finish_row(s, a, max, P, tol, pole_degree, model, y, out);
}

bool below(Scaled tail, Scaled bound) noexcept {
  return tail.is_zero() || (tail.is_finite() && bound.is_finite() && abs_less(tail, bound));
}

Status pass_b_rows(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                   ExtendedValue *out, int threads) noexcept {
  if (count == 0) return Status::ok;
  const Request &r = c.r;
  // The Scaled plan within what the budget leaves beside every thread's tables and sums.
  std::size_t per_row = 0, tables = 0;
  const std::size_t asked = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  if (!pass_b_row_bytes(r, per_row) || !checked_mul(per_row, asked + 1, tables))
    return Status::too_large;
  if (tables >= c.budget) return reference_pass_b_rows(c, index, count, out, threads);
  const std::size_t limit = c.budget - tables < working_storage_cap() ? c.budget - tables
                                                                       : working_storage_cap();
  BasicPlan<Scaled> plan;
  if (Status s = plan.build(r, limit); s != Status::ok)
    return plan.exceeded_limit() ? reference_pass_b_rows(c, index, count, out, threads) : s;
  // The x side: its table replayed once, the value each term reads kept per step.
  TableShape shape;
  if (!shape.compute(r.n, r.max, plan.w())) return Status::too_large;
  Buffer<Scaled> S, pw, prod, sx;
  if (!S.allocate(plan.entries() + 1) || !pw.allocate(shape.power) ||
      !prod.allocate(shape.prefix) || !sx.allocate(plan.steps().size() + 1))
    return Status::out_of_memory;
  init_powers(shape, r.x, prod.data(), pw.data());
  const std::size_t n = static_cast<std::size_t>(r.n);
  for (std::size_t m = 1; m <= n; ++m) S[plan.empty_entry() + m - 1] = Scaled(1.0);
  KeepTableValues<Scaled> keep{sx.data()};
  replay_set(plan, S.data(), pw.data(), prod.data(), keep);

  std::size_t workers = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  if (workers > count) workers = count;
  const PlanPassB work{&c, &plan, sx.data(), prod[n], index, out};
  // Every row finished, unless no thread had its storage or the call was cancelled.
  const Status s = parallel_each_with<RowReplayTables>(
      workers, count,
      [&](RowReplayTables &t) noexcept { return t.prepare(plan, r); },
      [&](RowReplayTables &t, std::size_t j) noexcept {
        plan_pass_b_row(work, t, j);
        return Status::ok;
      },
      c.cancel);
  return cancel_requested(c.cancel) ? Status::cancelled : s;
}

Scaled scaled_prefactor(const double *x, int n) noexcept {
  Scaled P(1.0);
  for (int k = 0; k < n; ++k) P = P * exp_scaled(2.0 * (-x[k]));
  return P;
}

namespace {

// The part of the cofactor bound that x and the series fix: the coefficients' exponent, and per
// degree the largest exponent of x and twice the growth of the Jack normalisation. False when
// no row can be finished from pass A (x not finite, alpha 0 or not finite).
bool shared_cofactors(const Request &r, int coefficient_exponent_bound, double &bound) noexcept {
  int ux = 0;
  for (int m = 0; m < r.n; ++m) {
    int e = 0;
    if (!upper_exponent(r.x[m], e)) return false;
    if (e > ux) ux = e;
  }
  double growth = std::log2(static_cast<double>(r.n)) + 2.0;
  if (!(std::fabs(r.alpha) >= 1.0)) {
    if (!(r.alpha != 0.0) || !std::isfinite(r.alpha)) return false;
    growth += -std::log2(std::fabs(r.alpha));
  }
  bound = static_cast<double>(coefficient_exponent_bound) +
          static_cast<double>(r.max) * (ux + 2.0 * growth);
  return true;
}

// The rest, for one row: MAX times the row's largest exponent.
bool row_within(const Request &r, const double *row, double shared, double limit_log2) noexcept {
  int uy = 0;
  for (int m = 0; m < r.n; ++m) {
    int e = 0;
    if (!upper_exponent(row[m], e)) return false;
    if (e > uy) uy = e;
  }
  return shared + static_cast<double>(r.max) * uy <= limit_log2;
}

} // namespace

bool cofactors_below(const Request &r, const double *row, int coefficient_exponent_bound,
                     double limit_log2) noexcept {
  double shared = 0.0;
  return shared_cofactors(r, coefficient_exponent_bound, shared) &&
         row_within(r, row, shared, limit_log2);
}

Status check_extended_options(const ExtendedOptions &o) noexcept {
  if (!(o.tol >= 0.0) || std::isinf(o.tol) || o.digits < 0 || o.digits > max_digits)
    return Status::bad_argument;
  return Status::ok;
}

Status reference_pass_a(const Request &r, const PassA &out, int &coefficient_exponent_bound,
                        const std::atomic<bool> *cancel) noexcept {
  int w = 0;
  if (!directory_size(r.max, r.n, w)) return Status::too_large;
  TableShape shape;
  std::size_t count = 0, bytes = 0;
  if (!shape.compute(r.n, r.max, w) || !accumulator_count(r, count) ||
      !reference_call_bytes(r, bytes) || !checked_add(bytes, count * sizeof(double), bytes) ||
      !within_storage_cap(bytes))
    return Status::too_large;
  WatchedSeriesTables tables;
  return run_pass_a(r, w, out, coefficient_exponent_bound, tables,
                    [&](WatchedSeriesTables &t, const SeriesSinks<double> &sinks) noexcept {
                      return t.prepare(r, shape, 1.0, sinks);
                    },
                    cancel);
}

ExtendedContext make_extended_context(const Request &r, const ExtendedOptions &o,
                                      int coefficient_exponent_bound,
                                      std::uint8_t traversal_events) noexcept {
  ExtendedContext c;
  c.r = r;
  c.tol = o.tol;
  c.prefactor = scaled_prefactor(r.x, r.n);
  c.coefficient_exponent_bound = coefficient_exponent_bound;
  c.shared_flags = traversal_events;
  c.cancel = o.cancel;
  c.pass_a_usable = shared_cofactors(r, coefficient_exponent_bound, c.cofactor_bound);
  c.model_status = c.model.prepare(r);
  return c;
}

namespace {

bool finite_row(const double *row, int n) noexcept {
  for (int m = 0; m < n; ++m)
    if (!std::isfinite(row[m])) return false;
  return true;
}

} // namespace

namespace {

// finish_from_pass_a for the row `row`, its tables watched or not.
bool finish_pass_a_row(const ExtendedContext &c, const double *row, bool watched,
                       const double *coef, const double *abs, std::uint8_t flags,
                       ExtendedValue &out) noexcept {
  const std::uint8_t range = static_cast<std::uint8_t>((flags | c.shared_flags) & ~watched_underflow);
  if (range != 0 || !c.pass_a_usable) return false;
  const bool exact = watched && (flags & watched_underflow) == 0 && finite_row(row, c.r.n);
  if (!exact && !row_within(c.r, row, c.cofactor_bound, pass_a_cofactor_limit)) return false;
  finish_row(coef, abs, c.r.max, c.prefactor, c.tol, INT_MAX, c.model, row, out);
  return true;
}

} // namespace

bool finish_from_pass_a(const ExtendedContext &c, std::size_t i, const double *coef,
                        const double *abs, std::uint8_t flags, ExtendedValue &out) noexcept {
  return finish_pass_a_row(c, c.r.rows[i], c.tables_watched, coef, abs, flags, out);
}

bool finish_exactly_from_pass_a(const ExtendedContext &c, std::size_t i, const double *coef,
                                const double *abs, std::uint8_t flags,
                                ExtendedValue &out) noexcept {
  const double *row = c.r.rows[i];
  const bool exact = c.tables_watched && (flags & watched_underflow) == 0 && finite_row(row, c.r.n);
  return exact && finish_pass_a_row(c, row, true, coef, abs, flags, out);
}

bool refused_by_bound_alone(const ExtendedContext &c, std::size_t i, std::uint8_t flags) noexcept {
  return ((flags | c.shared_flags) & ~watched_underflow) == 0 && c.pass_a_usable &&
         !c.tables_watched && finite_row(c.r.rows[i], c.r.n);
}

namespace {

// Pass A with watched tables for one group of rows: refused[j] = 1 where row index[j] still
// needs pass B.
Status watched_group(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                     ExtendedValue *out, std::uint8_t *refused) noexcept {
  RowSums<double> sums;
  Buffer<const double *> rows;
  if (Status s = sums.allocate(count, c.r.max); s != Status::ok) return s;
  if (!rows.allocate(count)) return Status::out_of_memory;
  for (std::size_t j = 0; j < count; ++j) rows[j] = c.r.rows[index[j]];
  Request r = c.r;
  r.rows = rows.data();
  r.nrows = static_cast<int>(count);
  int bound = 0;
  if (Status s = reference_pass_a(r, PassA{sums.coef(), sums.mag(), sums.flags()}, bound, c.cancel);
      s != Status::ok)
    return s;
  for (std::size_t j = 0; j < count; ++j)
    refused[j] = finish_pass_a_row(c, rows[j], true, sums.coef(j), sums.mag(j), sums.flags()[j],
                                   out[index[j]])
                     ? 0
                     : 1;
  return Status::ok;
}

} // namespace

Status watched_pass_a_rows(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                           std::size_t budget, int threads, ExtendedValue *out,
                           std::size_t *rest, std::size_t &nrest) noexcept {
  nrest = 0;
  if (count == 0) return Status::ok;
  Request one = c.r;
  one.nrows = 1;
  std::size_t per_row = 0, sums = 0;
  if (!reference_call_bytes(one, per_row) ||
      !checked_mul(2 * sizeof(double), static_cast<std::size_t>(c.r.max) + 1, sums) ||
      !checked_add(per_row, sums, per_row))
    return Status::too_large;
  const std::size_t workers = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  const Groups g = split_into_groups(count, budget / workers / per_row, threads);
  Buffer<std::uint8_t> refused;
  if (!refused.allocate(count)) return Status::out_of_memory;
  const Status s = parallel_each(
      g.workers, g.count,
      [&](std::size_t k) noexcept {
        return watched_group(c, index + g.first(k), g.length(k, count), out,
                             refused.data() + g.first(k));
      },
      c.cancel);
  if (s != Status::ok) return s;
  for (std::size_t j = 0; j < count; ++j)
    if (refused[j] != 0) rest[nrest++] = index[j];
  return Status::ok;
}

Status reference_pass_b_rows(const ExtendedContext &c, const std::size_t *index,
                             std::size_t count, ExtendedValue *out, int threads) noexcept {
  if (count == 0) return Status::ok;
  std::size_t per_row = 0;
  if (!pass_b_row_bytes(c.r, per_row)) return Status::too_large;
  const std::size_t workers = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  const std::size_t room = std::min(pass_b_budget_bytes, c.budget / workers);
  const Groups g = split_into_groups(count, room / per_row, threads);
  std::size_t whole = 0;
  if (!checked_mul(per_row, g.size + 1, whole) || !checked_mul(whole, g.workers, whole) ||
      !within_storage_cap(whole))
    return Status::too_large;
  return parallel_each(
      g.workers, g.count,
      [&](std::size_t k) noexcept {
        return pass_b_group(c, index + g.first(k), g.length(k, count), out);
      },
      c.cancel);
}

Status tabled_without_digits(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                             int &bound, std::size_t budget) noexcept {
  PassASums sums;
  if (Status s = sums.allocate(r); s != Status::ok) return s;
  if (Status s = reference_pass_a(r, sums.view(), bound, o.cancel); s != Status::ok) return s;
  // reference_pass_a has already ORed the traversal's events into every row, and watched the
  // tables.
  ExtendedContext c = make_extended_context(r, o, bound, 0);
  c.tables_watched = true;
  if (c.model_status != Status::ok) return c.model_status;
  c.budget = budget;
  return finish_or_pass_b(c, sums.view(), out, PassBStep{reference_pass_b_rows, o.threads});
}

Status extended_without_digits(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                               int &bound, std::size_t budget) noexcept {
  if (!scalar_shortcut(o, r.x, r.n)) return tabled_without_digits(r, o, out, bound, budget);
  const std::size_t cap = working_storage_cap();
  return split_scalar_rows(
      r, out,
      [&](const Request &sub, ExtendedValue *got) noexcept {
        return tabled_without_digits(sub, o, got, bound, budget);
      },
      [&](const Request &sub, ExtendedValue *got) noexcept {
        return scalar_rows_extended(sub, o, budget < cap ? budget : cap, got, bound);
      });
}

Status reference_extended(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                          std::size_t budget) noexcept {
  if (Status s = check_extended_options(o); s != Status::ok) return s;
  int bound = 0;
  if (Status s = extended_without_digits(r, o, out, bound, budget); s != Status::ok) return s;
  return refine_to_digits(r, o, bound, out, Prefactor::of_x, budget);
}

} // namespace srx::detail
