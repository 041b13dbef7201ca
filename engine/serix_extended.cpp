#include <serix/serix_extended.hpp>

#include <algorithm>
#include <climits>

#include "detail/memory/storage_limit.h"
#include "detail/range/auto_degree.h"
#include "detail/memory/buffer.h"
#include "detail/range/extended.h"
#include "detail/range/pfq.h"
#include "detail/range/precision.h"
#include "detail/run/parallel_for.h"
#include "detail/range/scaled_curve.h"
#include "detail/range/scalar_rows.h"
#include "detail/series/definition.h"
#include "detail/series/nan_input.h"
#include "detail/series/request.h"

namespace srx {

namespace {

Status check_rows(const double *x, const double *const *rows, std::size_t nrows,
                  const void *out) noexcept {
  if (x == nullptr || out == nullptr || (nrows > 0 && rows == nullptr)) return Status::bad_argument;
  for (std::size_t i = 0; i < nrows; ++i)
    if (rows[i] == nullptr) return Status::bad_argument;
  if (nrows > static_cast<std::size_t>(INT_MAX)) return Status::too_large;
  return Status::ok;
}

// The checks of an evaluation of a definition at x against rows of Y, before any work: the
// definition (whose series it leaves in `series`), the pointers, the options.
Status check_call(const SeriesDefinition &s, const double *x, const double *const *rows,
                  std::size_t nrows, const void *out, const ExtendedOptions &options,
                  detail::Series &series) noexcept {
  if (Status st = detail::series_of_definition(s, series); st != Status::ok) return st;
  if (Status st = check_rows(x, rows, nrows, out); st != Status::ok) return st;
  return detail::check_extended_options(options);
}

// pFq at the rows of r (r.x = 1_n) of one kind (all multiples of the identity, or none), in
// one evaluation: the automatic degree with a tolerance, else every degree to r.max; then the
// digit request, over the same series with the prefactor 1.
Status pfq_rows_of_one_kind(const detail::Request &r, const ExtendedOptions &o,
                            std::size_t budget, ExtendedValue *out) noexcept {
  if (o.tol > 0.0) return detail::auto_degree_extended(r, o, budget, out, true);
  int bound = 0;
  if (Status st = detail::pfq_extended(r, o, out, bound, budget); st != Status::ok) return st;
  if (o.digits <= 0 && !detail::alpha_absorbs_its_parts(r.alpha)) return Status::ok;
  return detail::refine_to_digits(r, o, bound, out, detail::Prefactor::none, budget);
}

// pFq at the rows of r: the multiples of the identity c 1_n (whose terms take c^|k| in place of
// tables) apart from the others, so that a row's entry never depends on the rows beside it.
Status pfq_rows(const detail::Request &r, const ExtendedOptions &o, std::size_t budget,
                ExtendedValue *out) noexcept {
  auto of_one_kind = [&](const detail::Request &sub, ExtendedValue *got) noexcept {
    return pfq_rows_of_one_kind(sub, o, budget, got);
  };
  return detail::split_scalar_rows(r, out, of_one_kind, of_one_kind);
}

// The rows cut into one contiguous group per thread, each group evaluated by pfq_rows on its
// own with its share of the budget, the groups taken from a shared counter. A row's entry
// depends on its own X only (its tables, sums, stopping degree and precision steps are its
// own; what rows share, the coefficients and their events, is the same in every group), so
// the entries are the same bits for every number of threads.
Status pfq_on_threads(const detail::Request &r, const ExtendedOptions &o, std::size_t budget,
                      ExtendedValue *out) noexcept {
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  const detail::Groups g = detail::split_into_groups(nrows, nrows, o.threads);
  if (g.count <= 1) return pfq_rows(r, o, budget, out);
  ExtendedOptions each = o;
  each.threads = 1;
  const std::size_t share = budget / g.workers;
  return detail::parallel_each(g.workers, g.count, [&](std::size_t k) noexcept {
    detail::Request part = r;
    part.rows = r.rows + g.first(k);
    part.nrows = static_cast<int>(g.length(k, nrows));
    return pfq_rows(part, each, share, out + g.first(k));
  });
}

// Whether a curve's points go through the precision steps: for a digit request, and where
// alpha absorbs its own parts in double (a point read as a pole there is evaluated again at the
// precision that holds them, as the entry at its own arguments is).
bool points_go_to_precision_steps(const ExtendedOptions &o, double alpha) noexcept {
  return o.digits > 0 || detail::alpha_absorbs_its_parts(alpha);
}

// The points of a curve whose arguments hold a NaN (in p, q, x or the row's n values) have no
// value: every entry NaN, not converged.
void mark_nan_curve(const detail::Series &s, const double *x, const double *row, std::size_t nt,
                    ExtendedValue *out) noexcept {
  const double *rows[1] = {row};
  const detail::Request each = detail::make_request(s, detail::Batch{x, rows, 1});
  for (std::size_t j = 0; j < nt; ++j) detail::mark_nan_rows(each, out + j);
}

// The digit request for the points of a curve: each point is the series of its own arguments
// (t_j X of one argument, or t_j x and the row y) at the degree its curve entry stopped at, and
// goes through the precision steps as that evaluation would (the curve's entry standing for its
// double evaluation). The coefficients' exponent bound grows with the degree, so the bound of
// the largest degree serves every point.
Status curve_to_digits(const detail::Request &r, const double *scale, std::size_t nt,
                       const ExtendedOptions &o, ExtendedValue *out, bool one_argument) noexcept {
  int top = 0;
  for (std::size_t j = 0; j < nt; ++j) top = std::max(top, out[j].degree);
  const std::size_t n = static_cast<std::size_t>(r.n);
  detail::Buffer<double> scaled;
  if (!scaled.allocate(n)) return Status::out_of_memory;
  // One argument: the row X is scaled (x = 1_n); two: x is, the row stays.
  const double *unscaled = one_argument ? r.rows[0] : r.x;
  const double *rows[1] = {one_argument ? scaled.data() : r.rows[0]};
  detail::Request sub = r;
  sub.rows = rows;
  sub.max = top;
  if (one_argument) sub.x = r.x;
  else sub.x = scaled.data();
  for (std::size_t m = 0; m < n; ++m) scaled[m] = unscaled[m];
  int bound = 0;
  detail::PassASums pass_a;
  if (Status st = pass_a.allocate(sub); st != Status::ok) return st;
  const detail::PassA sums = pass_a.view();
  if (Status st = one_argument ? detail::pfq_pass_a(sub, sums, bound)
                               : detail::reference_pass_a(sub, sums, bound);
      st != Status::ok)
    return st;
  const detail::Prefactor prefactor = one_argument ? detail::Prefactor::none : detail::Prefactor::of_x;
  for (std::size_t j = 0; j < nt; ++j) {
    for (std::size_t m = 0; m < n; ++m) scaled[m] = scale[j] * unscaled[m];
    sub.max = out[j].degree;
    if (Status st = detail::refine_to_digits(sub, o, bound, out + j, prefactor); st != Status::ok)
      return st;
  }
  return Status::ok;
}

} // namespace

Status evaluate_extended(const SeriesDefinition &s, const double *x, const double *const *rows,
                         std::size_t nrows, ExtendedValue *out, const ExtendedOptions &options,
                         std::size_t memory) noexcept {
  detail::Series series;
  if (Status st = check_call(s, x, rows, nrows, out, options, series); st != Status::ok) return st;
  if (nrows == 0) return Status::ok;
  if (options.tol > 0.0) {
    const detail::Request r =
        detail::make_request(series, detail::Batch{x, rows, static_cast<int>(nrows)});
    return detail::auto_degree_extended(r, options, detail::MemoryBudget(memory).bytes(), out);
  }
  const detail::Request r =
      detail::make_request(series, detail::Batch{x, rows, static_cast<int>(nrows)});
  // Rows with tables of their own: a plan built for the call. One or two rows are cheaper by
  // the reference engine than through a recorded plan (its recording costs more than they do).
  auto tabled = [&](const detail::Request &sub, ExtendedValue *got) noexcept {
    SeriesPlan plan;
    PlanOptions po;
    po.memory = memory;
    po.rows = static_cast<std::size_t>(sub.nrows);
    po.threads = options.threads;
    po.record = sub.nrows > 2;
    if (Status st = plan.build(s.max_degree, s.alpha, s.p, s.np, s.q, s.nq, s.n, po);
        st != Status::ok)
      return st;
    return plan.evaluate_extended(x, sub.rows, static_cast<std::size_t>(sub.nrows), got, options);
  };
  if (!detail::scalar_shortcut(options, x, s.n)) return tabled(r, out);
  // Rows c 1_n follow the one series of x (no plan, no tables of their own).
  return detail::split_scalar_rows(r, out, tabled,
                                   [&](const detail::Request &sub, ExtendedValue *got) noexcept {
                                     return detail::scalar_rows_finished(
                                         sub, options, detail::MemoryBudget(memory).bytes(), got);
                                   });
}

Status pfq(const SeriesDefinition &s, const double *const *xs, std::size_t nx, ExtendedValue *out,
           const ExtendedOptions &options, std::size_t memory) noexcept {
  detail::Series series;
  if (Status st = detail::series_of_definition(s, series); st != Status::ok) return st;
  detail::Buffer<double> ones;
  if (!ones.allocate(static_cast<std::size_t>(s.n))) return Status::out_of_memory;
  for (int m = 0; m < s.n; ++m) ones[static_cast<std::size_t>(m)] = 1.0;
  if (Status st = check_rows(ones.data(), xs, nx, out); st != Status::ok) return st;
  if (Status st = detail::check_extended_options(options); st != Status::ok) return st;
  if (nx == 0) return Status::ok;
  const detail::Request r =
      detail::make_request(series, detail::Batch{ones.data(), xs, static_cast<int>(nx)});
  if (Status st = pfq_on_threads(r, options, detail::MemoryBudget(memory).bytes(), out);
      st != Status::ok)
    return st;
  // An X with a NaN eigenvalue (or NaN among p, q) has no value: its terms beyond degree 0
  // were skipped as NaN, which would leave the degree-0 term standing as a plausible value.
  detail::mark_nan_rows(r, out);
  return Status::ok;
}

namespace {

// n ones: the second argument's place of the one-argument series.
bool fill_ones(detail::Buffer<double> &ones, int n) noexcept {
  if (!ones.allocate(static_cast<std::size_t>(n))) return false;
  for (int m = 0; m < n; ++m) ones[static_cast<std::size_t>(m)] = 1.0;
  return true;
}

// The curve of one X, checked series and options given: the points from one series, then the
// digit request on the points, then NaN where an argument holds one.
Status curve_of_argument(const detail::Series &series, const double *ones, const double *x,
                         const double *scale, std::size_t nt, const ExtendedOptions &options,
                         std::size_t budget, ExtendedValue *out) noexcept {
  const double *rows[1] = {x};
  const detail::Request r = detail::make_request(series, detail::Batch{ones, rows, 1});
  ExtendedOptions plain = options;
  plain.digits = 0;
  if (Status st = detail::pfq_curve(r, scale, nt, plain, budget, out); st != Status::ok) return st;
  if (points_go_to_precision_steps(options, series.alpha))
    if (Status st = curve_to_digits(r, scale, nt, options, out, true); st != Status::ok) return st;
  mark_nan_curve(series, ones, x, nt, out);
  return Status::ok;
}

} // namespace

Status pfq_curve(const SeriesDefinition &s, const double *x, const double *scale, std::size_t nt,
                 ExtendedValue *out, const ExtendedOptions &options, std::size_t memory) noexcept {
  detail::Series series;
  if (Status st = detail::series_of_definition(s, series); st != Status::ok) return st;
  if (x == nullptr || (nt > 0 && (scale == nullptr || out == nullptr))) return Status::bad_argument;
  detail::Buffer<double> ones;
  if (!fill_ones(ones, s.n)) return Status::out_of_memory;
  if (Status st = detail::check_extended_options(options); st != Status::ok) return st;
  return curve_of_argument(series, ones.data(), x, scale, nt, options,
                           detail::MemoryBudget(memory).bytes(), out);
}

Status pfq_curves(const SeriesDefinition &s, const double *const *xs, std::size_t nx,
                  const double *scale, std::size_t nt, ExtendedValue *out,
                  const ExtendedOptions &options, std::size_t memory) noexcept {
  detail::Series series;
  if (Status st = detail::series_of_definition(s, series); st != Status::ok) return st;
  if ((nx > 0 && xs == nullptr) || (nt > 0 && scale == nullptr)) return Status::bad_argument;
  for (std::size_t i = 0; i < nx; ++i)
    if (xs[i] == nullptr) return Status::bad_argument;
  for (std::size_t j = 0; j < nt; ++j)
    if (!(scale[j] >= 0.0) || !std::isfinite(scale[j])) return Status::bad_argument;
  if (Status st = detail::check_extended_options(options); st != Status::ok) return st;
  std::size_t entries = 0;
  if (!detail::checked_mul(nx, nt, entries)) return Status::too_large;
  if (entries == 0) return Status::ok;
  if (out == nullptr) return Status::bad_argument;
  detail::Buffer<double> ones;
  if (!fill_ones(ones, s.n)) return Status::out_of_memory;
  // Each X is a curve of its own (its series, stopping degrees and precision steps depend on it
  // alone), taken from a shared counter: every entry is the same bits for any number of threads.
  const std::size_t workers = std::min<std::size_t>(
      nx, options.threads < 1 ? 1 : static_cast<std::size_t>(options.threads));
  ExtendedOptions each = options;
  if (workers > 1) each.threads = 1;
  const std::size_t share = detail::MemoryBudget(memory).bytes() / workers;
  return detail::parallel_each(workers, nx, [&](std::size_t i) noexcept {
    return curve_of_argument(series, ones.data(), xs[i], scale, nt, each, share, out + i * nt);
  });
}

} // namespace srx

namespace srx {

Status evaluate_extended_curve(const SeriesDefinition &s, const double *x,
                               const double *const *rows, std::size_t nrows, const double *scale,
                               std::size_t nt, ExtendedValue *out, const ExtendedOptions &options,
                               std::size_t memory) noexcept {
  detail::Series series;
  if (Status st = check_call(s, x, rows, nrows, out, options, series); st != Status::ok) return st;
  if (nt > 0 && scale == nullptr) return Status::bad_argument;
  for (std::size_t j = 0; j < nt; ++j)
    if (!(scale[j] >= 0.0) || !std::isfinite(scale[j])) return Status::bad_argument;
  std::size_t entries = 0;
  if (!detail::checked_mul(nrows, nt, entries)) return Status::too_large;
  if (entries == 0) return Status::ok;
  ExtendedOptions plain = options;
  plain.digits = 0;
  // The rows are independent curves, taken from a shared counter by `threads` workers with
  // equal shares of the budget: every entry is the same bits for any number of threads.
  const std::size_t workers =
      std::min<std::size_t>(nrows, options.threads < 1 ? 1 : static_cast<std::size_t>(options.threads));
  const std::size_t share = detail::MemoryBudget(memory).bytes() / workers;
  const Status st = detail::parallel_each(workers, nrows, [&](std::size_t i) noexcept {
    const double *row[1] = {rows[i]};
    const detail::Request r = detail::make_request(series, detail::Batch{x, row, 1});
    ExtendedValue *at = out + i * nt;
    const Status s = detail::extended_curve(r, scale, nt, plain, share, at);
    if (s != Status::ok || !points_go_to_precision_steps(options, series.alpha)) return s;
    return curve_to_digits(r, scale, nt, options, at, false);
  });
  if (st != Status::ok) return st;
  for (std::size_t i = 0; i < nrows; ++i) mark_nan_curve(series, x, rows[i], nt, out + i * nt);
  return Status::ok;
}

} // namespace srx
