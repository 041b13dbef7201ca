#include <serix/serix_extended.hpp>

#include <climits>

#include "detail/memory/storage_limit.h"
#include "detail/range/auto_degree.h"
#include "detail/memory/buffer.h"
#include "detail/range/extended.h"
#include "detail/range/pfq.h"
#include "detail/range/scaled_curve.h"
#include "detail/series/nan_input.h"
#include "detail/series/request.h"

namespace srx {

namespace {

// The checks every evaluation of a definition makes before any work.
Status check_definition(const SeriesDefinition &s, detail::Series &series) noexcept {
  if (s.np < 0 || s.nq < 0) return Status::bad_argument;
  series.max = s.max_degree;
  series.alpha = s.alpha;
  series.p = s.p;
  series.np = s.np;
  series.q = s.q;
  series.nq = s.nq;
  series.n = s.n;
  return detail::check_series(series);
}

Status check_rows(const double *x, const double *const *rows, std::size_t nrows,
                  const void *out) noexcept {
  if (x == nullptr || out == nullptr || (nrows > 0 && rows == nullptr)) return Status::bad_argument;
  for (std::size_t i = 0; i < nrows; ++i)
    if (rows[i] == nullptr) return Status::bad_argument;
  if (nrows > static_cast<std::size_t>(INT_MAX)) return Status::too_large;
  return Status::ok;
}

} // namespace

Status evaluate_extended(const SeriesDefinition &s, const double *x, const double *const *rows,
                         std::size_t nrows, ExtendedValue *out, const ExtendedOptions &options,
                         std::size_t memory) noexcept {
  detail::Series series;
  if (Status st = check_definition(s, series); st != Status::ok) return st;
  if (Status st = check_rows(x, rows, nrows, out); st != Status::ok) return st;
  if (Status st = detail::check_extended_options(options); st != Status::ok) return st;
  if (nrows == 0) return Status::ok;
  if (options.tol > 0.0) {
    const detail::Request r =
        detail::make_request(series, detail::Batch{x, rows, static_cast<int>(nrows)});
    return detail::auto_degree_extended(r, options, detail::MemoryBudget(memory).bytes(), out);
  }
  SeriesPlan plan;
  PlanOptions po;
  po.memory = memory;
  po.rows = nrows;
  po.threads = options.threads;
  if (Status st = plan.build(s.max_degree, s.alpha, s.p, s.np, s.q, s.nq, s.n, po); st != Status::ok)
    return st;
  return plan.evaluate_extended(x, rows, nrows, out, options);
}

Status pfq(const SeriesDefinition &s, const double *const *xs, std::size_t nx, ExtendedValue *out,
           const ExtendedOptions &options, std::size_t memory) noexcept {
  detail::Series series;
  if (Status st = check_definition(s, series); st != Status::ok) return st;
  detail::Buffer<double> ones;
  if (!ones.allocate(static_cast<std::size_t>(s.n))) return Status::out_of_memory;
  for (int m = 0; m < s.n; ++m) ones[static_cast<std::size_t>(m)] = 1.0;
  if (Status st = check_rows(ones.data(), xs, nx, out); st != Status::ok) return st;
  if (Status st = detail::check_extended_options(options); st != Status::ok) return st;
  if (options.digits > 0) return Status::unavailable;
  if (nx == 0) return Status::ok;
  const detail::Request r =
      detail::make_request(series, detail::Batch{ones.data(), xs, static_cast<int>(nx)});
  if (options.tol > 0.0)
    return detail::auto_degree_extended(r, options, detail::MemoryBudget(memory).bytes(), out, true);
  int bound = 0;
  if (Status st = detail::pfq_extended(r, options, out, bound); st != Status::ok) return st;
  // An X with a NaN eigenvalue (or NaN among p, q) has no value: its terms beyond degree 0
  // were skipped as NaN, which would leave the degree-0 term standing as a plausible value.
  detail::mark_nan_rows(r, out);
  return Status::ok;
}

Status pfq_curve(const SeriesDefinition &s, const double *x, const double *scale, std::size_t nt,
                 ExtendedValue *out, const ExtendedOptions &options, std::size_t memory) noexcept {
  detail::Series series;
  if (Status st = check_definition(s, series); st != Status::ok) return st;
  if (x == nullptr || (nt > 0 && (scale == nullptr || out == nullptr))) return Status::bad_argument;
  detail::Buffer<double> ones;
  if (!ones.allocate(static_cast<std::size_t>(s.n))) return Status::out_of_memory;
  for (int m = 0; m < s.n; ++m) ones[static_cast<std::size_t>(m)] = 1.0;
  const double *rows[1] = {x};
  const detail::Request r = detail::make_request(series, detail::Batch{ones.data(), rows, 1});
  if (Status st =
          detail::pfq_curve(r, scale, nt, options, detail::MemoryBudget(memory).bytes(), out);
      st != Status::ok)
    return st;
  // A NaN in X or among p, q: no point of the curve has a value.
  if (detail::shared_input_nan(series, x)) {
    const detail::Request each = detail::make_request(series, detail::Batch{x, rows, 1});
    for (std::size_t j = 0; j < nt; ++j) detail::mark_nan_rows(each, out + j);
  }
  return Status::ok;
}

} // namespace srx
