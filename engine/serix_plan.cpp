#include <serix/serix_plan.hpp>

#include <serix/serix_extended.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>
#include <thread>

#include "detail/memory/buffer.h"
#include "detail/run/degree_sums.h"
#include "detail/run/evaluation_core.h"
#include "detail/run/parallel_for.h"
#include "detail/range/cancellation.h"
#include "detail/range/extended.h"
#include "detail/range/precision.h"
#include "detail/range/scalar_rows.h"
#include "detail/run/fast_engine.h"
#include "detail/series/nan_input.h"
#include "detail/series/partition_directory.h"
#include "detail/plan/plan.h"
#include "detail/plan/series_sizes.h"
#include "detail/memory/storage_limit.h"
#include "detail/run/streamed_engine.h"
#include "detail/plan/x_side.h"

namespace srx {

const char *status_text(Status s) noexcept {
  switch (s) {
  case Status::ok: return "ok";
  case Status::bad_argument: return "argument outside the data model";
  case Status::too_large: return "working storage too large";
  case Status::out_of_memory: return "working storage refused";
  case Status::unavailable: return "not available in this build";
  case Status::cancelled: return "cancelled";
  }
  return "unknown status";
}

bool valid_alpha(double alpha) noexcept { return std::isfinite(alpha); }

// The partitions counted by conjugation: partitions of j into parts of at most n, for every
// j <= MAX, about 2^18 operations of the kind counted a millisecond.
bool likely_long_call(int max_degree, int n, std::size_t rows) noexcept {
  if (max_degree < 0 || n < 1) return false;
  if (static_cast<double>(max_degree) * n > 4194304.0) return true;
  detail::Buffer<double> count;
  if (!count.allocate(static_cast<std::size_t>(max_degree) + 1)) return true;
  count[0] = 1.0;
  for (int part = 1; part <= n && part <= max_degree; ++part)
    for (int j = part; j <= max_degree; ++j)
      count[static_cast<std::size_t>(j)] += count[static_cast<std::size_t>(j - part)];
  double partitions = 0.0;
  for (std::size_t j = 0; j < count.size(); ++j) partitions += count[j];
  return partitions * n * static_cast<double>(rows < 1 ? 1 : rows) > 262144.0;
}

std::size_t working_storage_cap() noexcept { return detail::working_storage_cap(); }

std::size_t memory_budget() noexcept { return detail::MemoryBudget().bytes(); }

std::size_t available_memory() noexcept { return detail::available_memory(); }

bool memory_setting_bytes(const char *text, std::size_t &bytes) noexcept {
  detail::MemorySetting setting;
  if (!detail::parse_memory_setting(text, setting)) return false;
  bytes = detail::MemoryBudget(setting).bytes();
  return true;
}

struct SeriesPlan::Impl {
  detail::Plan plan;
  detail::Buffer<double> p, q; // the parameters, kept for calls that re-run the traversal
  detail::Request series;      // MAX, alpha, p, q and n (no x, no rows)
  detail::SeriesSetup core;    // how the calls are evaluated (the plan, if recorded, is `plan`)

  // What the core takes for one call, with the call's cancel flag and work counter.
  detail::SeriesSetup setup(const std::atomic<bool> *cancel,
                            WorkProgress *progress = nullptr) const noexcept {
    detail::SeriesSetup s = core;
    s.cancel = cancel;
    s.progress = progress;
    return s;
  }
  bool recorded() const noexcept { return core.plan != nullptr; }
};

SeriesPlan::~SeriesPlan() { delete impl_; }

SeriesPlan::SeriesPlan(SeriesPlan &&other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

SeriesPlan &SeriesPlan::operator=(SeriesPlan &&other) noexcept {
  if (this != &other) {
    delete impl_;
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

Status SeriesPlan::build(int max, double alpha, const double *p, int np, const double *q, int nq,
                         int n) noexcept {
  return build(max, alpha, p, np, q, nq, n, PlanOptions{});
}

Status SeriesPlan::build(int max, double alpha, const double *p, int np, const double *q, int nq,
                         int n, const PlanOptions &options) noexcept {
  delete impl_;
  impl_ = nullptr;
  if (np < 0 || nq < 0) return Status::bad_argument;
  const detail::Request given = detail::make_request(
      max, alpha, {p, static_cast<std::size_t>(np)}, {q, static_cast<std::size_t>(nq)}, nullptr, n);
  if (Status s = detail::check_series(given); s != Status::ok) return s;
  Impl *impl = new (std::nothrow) Impl;
  if (impl == nullptr) return Status::out_of_memory;
  auto fail = [impl](Status s) {
    delete impl;
    return s;
  };
  if (!impl->p.allocate(static_cast<std::size_t>(np)) ||
      !impl->q.allocate(static_cast<std::size_t>(nq)))
    return fail(Status::out_of_memory);
  for (int j = 0; j < np; ++j) impl->p[static_cast<std::size_t>(j)] = p[j];
  for (int j = 0; j < nq; ++j) impl->q[static_cast<std::size_t>(j)] = q[j];
  impl->series = detail::make_request(max, alpha, {impl->p.data(), static_cast<std::size_t>(np)},
                                      {impl->q.data(), static_cast<std::size_t>(nq)}, nullptr, n);
  const std::size_t budget = detail::MemoryBudget(options.memory).bytes();
  std::size_t smallest = 0;
  if (Status s = smallest_bytes(max, n, smallest); s != Status::ok) return fail(s);
  if (smallest > budget) return fail(Status::too_large);
  detail::ExpectedCalls calls;
  calls.rows = options.rows;
  calls.threads = options.threads;
  calls.record = options.record;
  detail::SeriesSizes sizes;
  if (!sizes.compute(max, n)) return fail(Status::too_large);
  if (Status s = detail::set_up_series(impl->series, sizes, budget, calls, options.cancel,
                                       impl->plan, impl->core);
      s != Status::ok)
    return fail(s);
  impl_ = impl;
  return Status::ok;
}

Status SeriesPlan::smallest_bytes(int max, int n, std::size_t &bytes) noexcept {
  if (!valid_max_degree(max) || n < 1) return Status::bad_argument;
  detail::SeriesSizes z;
  return z.compute(max, n) && detail::stream_bytes(z, detail::StreamShape{1, 1, false}, bytes)
             ? Status::ok
             : Status::too_large;
}

std::size_t SeriesPlan::memory_budget() const noexcept {
  return impl_ != nullptr ? impl_->core.budget : 0;
}

bool SeriesPlan::recorded() const noexcept { return impl_ != nullptr && impl_->recorded(); }

int SeriesPlan::max_degree() const noexcept { return impl_ != nullptr ? impl_->series.max : -1; }
int SeriesPlan::n() const noexcept { return impl_ != nullptr ? impl_->series.n : 0; }
std::size_t SeriesPlan::bytes() const noexcept {
  return impl_ != nullptr ? impl_->plan.bytes() : 0;
}

Status SeriesPlan::evaluate(const double *x, const double *const *rows, std::size_t nrows,
                            double *values, int threads, const std::atomic<bool> *cancel,
                            WorkProgress *progress) const noexcept {
  if (values == nullptr) return Status::bad_argument;
  if (Status s = run(x, rows, nrows, nullptr, values, threads, cancel, progress); s != Status::ok)
    return s;
  detail::mark_nan_rows(impl_->series, x, rows, nrows, values);
  return Status::ok;
}

Status SeriesPlan::degree_sums(const double *x, const double *const *rows, std::size_t nrows,
                               double *coef, int threads, const std::atomic<bool> *cancel,
                               WorkProgress *progress) const noexcept {
  if (coef == nullptr) return Status::bad_argument;
  if (Status s = run(x, rows, nrows, coef, nullptr, threads, cancel, progress); s != Status::ok)
    return s;
  detail::mark_nan_rows(impl_->series, x, rows, nrows, coef,
                        static_cast<std::size_t>(impl_->series.max) + 1);
  return Status::ok;
}

namespace {

// The fast engine's whole-call storage of `rows` rows replayed in blocks of `lanes` rows, less
// their accumulators: the block, the tables of x and the directory.
bool share_bytes(int max, int n, std::size_t rows, std::size_t lanes, std::size_t &bytes) noexcept {
  if (rows > static_cast<std::size_t>(INT_MAX)) return false;
  detail::Request r;
  r.max = max;
  r.n = n;
  r.nrows = static_cast<int>(rows);
  std::size_t whole = 0, acc = 0;
  if (!detail::fast_working_bytes(r, lanes, whole) || !detail::accumulator_count(r, acc) ||
      !detail::checked_mul(acc, sizeof(double), acc) || acc > whole)
    return false;
  bytes = whole - acc;
  return true;
}

} // namespace

Status SeriesPlan::working_bytes(int max_degree, int n, std::size_t nrows, int threads,
                                 std::size_t &bytes) noexcept {
  if (!valid_max_degree(max_degree) || n < 1) return Status::bad_argument;
  detail::SeriesSizes z;
  if (!z.compute(max_degree, n)) return Status::too_large;
  // With no rows a call still computes the tables of x (as large as one lane of a block).
  if (nrows == 0)
    return share_bytes(max_degree, n, 0, 1, bytes) ? Status::ok : Status::too_large;
  // Each share counted as a full one: every thread holds a block of the same width.
  detail::RowSplit split;
  std::size_t per_share = 0;
  const bool fits = detail::split_rows(z, nrows, threads, split) &&
                    share_bytes(max_degree, n, split.per, split.lanes, per_share) &&
                    detail::checked_mul(per_share, split.shares, bytes);
  return fits ? Status::ok : Status::too_large;
}

Status SeriesPlan::call_bytes(std::size_t nrows, int threads, std::size_t &bytes) const noexcept {
  if (impl_ == nullptr) return Status::bad_argument;
  if (impl_->recorded()) return working_bytes(impl_->series.max, impl_->series.n, nrows, threads, bytes);
  return detail::unrecorded_call_bytes(impl_->core, nrows, threads, bytes);
}

// Every call goes to the evaluation core, which picks the way (the recorded plan, the reference
// engine for one or two rows, or a stream), keeps the budget and spreads the rows over threads.
Status SeriesPlan::run(const double *x, const double *const *rows, std::size_t nrows, double *coef,
                       double *values, int threads, const std::atomic<bool> *cancel,
                       WorkProgress *progress) const noexcept {
  if (impl_ == nullptr || x == nullptr || (nrows > 0 && rows == nullptr))
    return Status::bad_argument;
  for (std::size_t i = 0; i < nrows; ++i)
    if (rows[i] == nullptr) return Status::bad_argument;
  detail::RowOutputs out;
  out.coef = coef;
  out.values = values;
  return detail::evaluate_rows(impl_->setup(cancel, progress), x, rows, nrows, out, threads);
}

// The input checks of the calls that return range information.
static Status check_call(bool ready, const double *x, const double *const *rows,
                         std::size_t nrows, const void *out) noexcept {
  if (!ready || out == nullptr || x == nullptr || (nrows > 0 && rows == nullptr))
    return Status::bad_argument;
  for (std::size_t i = 0; i < nrows; ++i)
    if (rows[i] == nullptr) return Status::bad_argument;
  if (nrows > static_cast<std::size_t>(INT_MAX)) return Status::too_large;
  return Status::ok;
}

// The values of evaluate with the block checks, by the same way as evaluate; every row's flag
// also holds what all rows share: the traversal's events and an underflowed prefactor.
Status SeriesPlan::evaluate_checked(const double *x, const double *const *rows,
                                    std::size_t nrows, double *values, std::uint8_t *flags,
                                    int threads, const std::atomic<bool> *cancel,
                                    WorkProgress *progress) const noexcept {
  if (Status s = check_call(impl_ != nullptr, x, rows, nrows, values); s != Status::ok) return s;
  detail::RowOutputs out;
  out.values = values;
  out.flags = flags;
  if (Status s =
          detail::evaluate_rows(impl_->setup(cancel, progress), x, rows, nrows, out, threads);
      s != Status::ok)
    return s;
  if (flags != nullptr)
    if (Status s = detail::flag_cancellation(impl_->setup(cancel), x, rows, nrows, flags, threads);
        s != Status::ok)
      return s;
  detail::mark_nan_rows(impl_->series, x, rows, nrows, values);
  if (flags != nullptr) detail::clear_nan_row_flags(impl_->series, x, rows, nrows, flags);
  return Status::ok;
}

namespace {

// What pass A leaves of a row.
enum PassAOutcome : std::uint8_t {
  finished = 0,     // written
  to_pass_b = 1,    // its evaluation left the double range: evaluated again over Scaled
  to_watched_a = 2, // refused by the a-priori bound alone: its tables are watched next
};

// The pass-A consumer of the extended evaluation: each row is finished at once, or marked
// for what follows. Rows are distinct per call, so threads never share an entry.
struct PassAFinisher {
  const detail::ExtendedContext *c;
  ExtendedValue *out;
  std::uint8_t *again;

  static void row(void *context, std::size_t i, const double *coef, const double *abs,
                  std::uint8_t flags) noexcept {
    auto *f = static_cast<PassAFinisher *>(context);
    if (detail::finish_from_pass_a(*f->c, i, coef, abs, flags, f->out[i]))
      f->again[i] = finished;
    else
      f->again[i] = detail::refused_by_bound_alone(*f->c, i, flags) ? to_watched_a : to_pass_b;
  }
};

// One or two rows without a recorded plan go to the reference engine, as the standard
// evaluation sends them, when its storage fits the budget: its pass A watches the tables and
// reports what the traversal met, so that no traversal of the series alone comes first.
bool by_reference_engine(const detail::SeriesSetup &setup, const detail::Request &r) noexcept {
  std::size_t bytes = 0;
  return setup.plan == nullptr && r.nrows <= 2 && detail::reference_call_bytes(r, bytes) &&
         bytes <= setup.budget;
}

} // namespace

// Pass A by the evaluation core (the terms without the prefactor, with checks and magnitudes),
// each row finished as its block ends or listed for pass B, then pass B for the listed rows
// (over the recorded plan, or without one by the traversal over groups of rows), then the rows
// short of a digit request at higher precision.
Status SeriesPlan::evaluate_extended(const double *x, const double *const *rows,
                                     std::size_t nrows, ExtendedValue *out,
                                     const ExtendedOptions &options) const noexcept {
  if (Status s = check_call(impl_ != nullptr, x, rows, nrows, out); s != Status::ok) return s;
  if (Status s = detail::check_extended_options(options); s != Status::ok) return s;
  if (nrows == 0) return Status::ok;
  const detail::SeriesSetup setup = impl_->setup(options.cancel, options.progress);
  const detail::Request r =
      detail::make_request(impl_->series, detail::Batch{x, rows, static_cast<int>(nrows)});
  if (detail::scalar_shortcut(options, x, r.n)) {
    bool any = false;
    for (std::size_t i = 0; i < nrows && !any; ++i) any = detail::scalar_argument(rows[i], r.n);
    // Rows c 1_n follow the one series of x (scalar_rows.h), the others their own tables.
    if (any)
      return detail::split_scalar_rows(
          r, out,
          [&](const detail::Request &sub, ExtendedValue *got) noexcept {
            return evaluate_extended(x, sub.rows, static_cast<std::size_t>(sub.nrows), got,
                                     options);
          },
          [&](const detail::Request &sub, ExtendedValue *got) noexcept {
            return detail::scalar_rows_finished(sub, options, setup.budget, got,
                                                impl_->recorded() ? &impl_->plan : nullptr);
          });
  }
  if (by_reference_engine(setup, r))
    return detail::reference_extended(r, options, out, setup.budget);
  std::uint8_t events = 0;
  int bound = 0;
  if (Status s = detail::series_facts(setup, events, bound); s != Status::ok) return s;
  events = static_cast<std::uint8_t>(events | detail::x_table_flags(x, r.n, r.max));
  detail::ExtendedContext c = detail::make_extended_context(r, options, bound, events);
  if (c.model_status != Status::ok) return c.model_status;
  // What pass B and the precision steps may hold: the budget less the recorded plan.
  const std::size_t plan_bytes = impl_->recorded() ? impl_->plan.bytes() : 0;
  c.budget = setup.budget > plan_bytes ? setup.budget - plan_bytes : 0;
  detail::Buffer<std::uint8_t> again;
  detail::Buffer<std::size_t> index, watched;
  if (!again.allocate(nrows) || !index.allocate(nrows) || !watched.allocate(nrows))
    return Status::out_of_memory;
  PassAFinisher finisher{&c, out, again.data()};
  const detail::RowConsumer consumer{&PassAFinisher::row, &finisher};
  detail::RowOutputs pass_a;
  pass_a.consumer = &consumer;
  if (Status s = detail::evaluate_rows(setup, x, rows, nrows, pass_a, options.threads);
      s != Status::ok)
    return s;
  // Rows refused by the bound alone: the reference engine's pass A watches their tables, which
  // finishes every row whose evaluation stayed in the normal range, with pass B's bits.
  std::size_t nagain = 0, nwatched = 0;
  for (std::size_t i = 0; i < nrows; ++i) {
    if (again[i] == to_pass_b) index[nagain++] = i;
    if (again[i] == to_watched_a) watched[nwatched++] = i;
  }
  if (nwatched > 0) {
    if (detail::cancel_requested(options.cancel)) return Status::cancelled;
    std::size_t rest = 0;
    if (Status s = detail::watched_pass_a_rows(c, watched.data(), nwatched, c.budget,
                                               options.threads, out,
                                               index.data() + nagain, rest);
        s != Status::ok)
      return s;
    nagain += rest;
    std::sort(index.data(), index.data() + nagain);
  }
  if (nagain == 0) return detail::refine_to_digits(r, options, bound, out, detail::Prefactor::of_x,
                                                      c.budget);
  if (detail::cancel_requested(options.cancel)) return Status::cancelled;
  const Status b = impl_->recorded()
                       ? detail::pass_b_rows(c, index.data(), nagain, out, options.threads)
                       : detail::reference_pass_b_rows(c, index.data(), nagain, out, options.threads);
  if (b != Status::ok) return b;
  if (detail::cancel_requested(options.cancel)) return Status::cancelled;
  return detail::refine_to_digits(r, options, bound, out, detail::Prefactor::of_x, c.budget);
}

// The plan's series with the entries' own degrees (serix_gradient.cpp).
Status SeriesPlan::evaluate_extended_gradient(const double *x, const double *const *rows,
                                              std::size_t nrows, const ExtendedValue *values,
                                              double *gradient) const noexcept {
  if (impl_ == nullptr) return Status::bad_argument;
  const detail::Request &r = impl_->series;
  const SeriesDefinition s{r.max, r.alpha, r.p, r.np, r.q, r.nq, r.n};
  return srx::evaluate_extended_gradient(s, x, rows, nrows, values, gradient);
}

} // namespace srx
