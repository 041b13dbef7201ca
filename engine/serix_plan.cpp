#include <serix/serix_plan.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>
#include <thread>

#include "detail/memory/buffer.h"
#include "detail/run/degree_sums.h"
#include "detail/range/extended.h"
#include "detail/range/precision.h"
#include "detail/run/fast_engine.h"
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
  }
  return "unknown status";
}

bool valid_alpha(double alpha) noexcept { return std::isfinite(alpha); }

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
  bool recorded = false;
  detail::Buffer<double> p, q; // the parameters, kept for calls that re-run the traversal
  detail::Request series;      // MAX, alpha, p, q and n (no x, no rows)
  detail::SeriesSizes sizes;
  std::size_t budget = 0;
  std::size_t group_room = static_cast<std::size_t>(-1); // cap on a streamed worker's storage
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

namespace {

// Bytes of one block of `lanes` rows with an unpruned plan's compact table, and of the tables
// of x (one lane more).
bool plan_block_bytes(const detail::SeriesSizes &z, std::size_t lanes, std::size_t &bytes) noexcept {
  detail::BlockLayout layout;
  return layout.compute(z.n, z.max, z.unpruned, lanes + 1) &&
         detail::BlockStore::bytes(layout, 1, bytes);
}

// Calls of `rows` rows on `threads` threads are cheaper without a recorded plan.
bool few_rows(const detail::SeriesSizes &z, std::size_t rows, int threads,
              std::size_t budget) noexcept {
  const auto t = static_cast<std::size_t>(threads);
  const std::size_t share = (rows + t - 1) / t;
  const std::size_t lanes = detail::choose_block_rows(z.n, z.max, z.w, share);
  detail::StreamShape shape;
  return lanes != 0 && detail::stream_by_choice(z, lanes, share, 0, budget / t, shape);
}

} // namespace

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
  if (!impl->sizes.compute(max, n)) return fail(Status::too_large);
  for (int j = 0; j < np; ++j) impl->p[static_cast<std::size_t>(j)] = p[j];
  for (int j = 0; j < nq; ++j) impl->q[static_cast<std::size_t>(j)] = q[j];
  impl->series = detail::make_request(max, alpha, {impl->p.data(), static_cast<std::size_t>(np)},
                                      {impl->q.data(), static_cast<std::size_t>(nq)}, nullptr, n);
  impl->budget = detail::MemoryBudget(options.memory).bytes();
  const int threads = options.threads < 1 ? 1 : options.threads;
  std::size_t smallest = 0;
  if (Status s = smallest_bytes(max, n, smallest); s != Status::ok) return fail(s);
  if (smallest > impl->budget) return fail(Status::too_large);

  if (!options.record ||
      (options.rows != 0 && few_rows(impl->sizes, options.rows, threads, impl->budget))) {
    impl->group_room = detail::comfortable_group_bytes;
  } else {
    // Recorded within what the budget leaves beside every thread's block and x's tables; a
    // plan beyond that is not recorded, and the calls stream.
    std::size_t block = 0, blocks = 0;
    const std::size_t lanes = detail::choose_block_rows(n, max, impl->sizes.w, 1 << 20);
    if (!plan_block_bytes(impl->sizes, lanes, block) ||
        !detail::checked_mul(block, static_cast<std::size_t>(threads), blocks))
      return fail(Status::too_large);
    if (blocks < impl->budget) {
      const Status s = impl->plan.build(impl->series, impl->budget - blocks, &impl->sizes);
      if (s == Status::ok)
        impl->recorded = true;
      else if (!impl->plan.exceeded_limit())
        return fail(s);
    }
  }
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
  return impl_ != nullptr ? impl_->budget : 0;
}

bool SeriesPlan::recorded() const noexcept { return impl_ != nullptr && impl_->recorded; }

int SeriesPlan::max_degree() const noexcept { return impl_ != nullptr ? impl_->series.max : -1; }
int SeriesPlan::n() const noexcept { return impl_ != nullptr ? impl_->series.n : 0; }
std::size_t SeriesPlan::bytes() const noexcept {
  return impl_ != nullptr ? impl_->plan.bytes() : 0;
}

Status SeriesPlan::evaluate(const double *x, const double *const *rows, std::size_t nrows,
                            double *values, int threads) const noexcept {
  if (values == nullptr) return Status::bad_argument;
  return run(x, rows, nrows, nullptr, values, threads);
}

Status SeriesPlan::degree_sums(const double *x, const double *const *rows, std::size_t nrows,
                               double *coef, int threads) const noexcept {
  if (coef == nullptr) return Status::bad_argument;
  return run(x, rows, nrows, coef, nullptr, threads);
}

namespace {

// How a call splits nrows >= 1 rows over its threads: `shares` contiguous shares of `per` rows
// each (a whole number of blocks of `lanes` rows), the last one holding what is left.
struct RowSplit {
  std::size_t lanes = 0, shares = 0, per = 0;
  std::size_t first(std::size_t s) const noexcept { return s * per; }
  std::size_t count(std::size_t s, std::size_t nrows) const noexcept {
    return s + 1 < shares ? per : nrows - s * per;
  }
};

// Workers worth having for nrows rows: one more worker costs its start and join and its own
// block storage, about 40-60 us on the machines measured, against which it must save more
// than that. A worker is therefore added only for each worker_operations row operations of
// the call (rows times the steps and strips of the unpruned plan; 2^17 is about 60 us of a
// thread's replay at 10/3 and far less than a block at 30/5), never beyond the threads asked
// for or the rows. A series too large to be counted is large work for any row. The same rule
// sizes the call and its reported storage (split_rows), so the figure holds for the call.
constexpr double worker_operations = 131072.0;

std::size_t useful_workers(const detail::SeriesSizes &z, std::size_t nrows, int threads) noexcept {
  std::size_t workers = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  if (workers > nrows) workers = nrows < 1 ? 1 : nrows;
  if (z.counted) {
    const double work = static_cast<double>(nrows) * (z.plan_steps + z.plan_strips);
    const double worth = work / worker_operations;
    if (worth < static_cast<double>(workers)) workers = worth < 1.0 ? 1 : static_cast<std::size_t>(worth);
  }
  return workers;
}

bool split_rows(const detail::SeriesSizes &z, std::size_t nrows, int threads, RowSplit &split) noexcept {
  std::size_t shares = useful_workers(z, nrows, threads);
  const std::size_t lanes = detail::choose_block_rows(z.n, z.max, z.w, (nrows + shares - 1) / shares);
  if (lanes == 0) return false;
  const std::size_t blocks = (nrows + lanes - 1) / lanes;
  if (shares > blocks) shares = blocks;
  const std::size_t per_share = (blocks + shares - 1) / shares;
  split.lanes = lanes;
  split.per = per_share * lanes;
  split.shares = (blocks + per_share - 1) / per_share; // no share is left empty
  return true;
}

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

// The rows of one evaluation, handed out block by block to whichever thread is free: a
// thread slowed by others on its core takes fewer blocks instead of holding up the rest.
struct Work {
  const detail::Plan *plan;
  const detail::XSide *xs;
  const double *const *rows;
  std::size_t nrows, lanes, blocks;
  double *coef, *values;
  std::atomic<std::size_t> next{0};
  // The range checks: row flags, or every row handed to a consumer with its magnitudes.
  detail::BlockChecks checks = detail::BlockChecks::none;
  std::uint8_t *flags = nullptr;
  const detail::RowConsumer *consumer = nullptr;
};

// Blocks taken from `work` until none is left, with a block's storage of this thread's own.
// False if that storage cannot be had (the thread then takes no block; the others take them
// all, and the call reports the failure).
bool evaluate_blocks(Work &work) noexcept {
  detail::BlockEvaluator ev;
  if (ev.prepare(*work.plan, *work.xs, work.lanes, detail::Isa::automatic, work.lanes,
                 work.checks) != detail::Status::ok)
    return false;
  const std::size_t stride = static_cast<std::size_t>(work.plan->max()) + 1;
  for (;;) {
    const std::size_t b = work.next.fetch_add(1, std::memory_order_relaxed);
    if (b >= work.blocks) return true;
    const std::size_t first = b * work.lanes;
    const std::size_t count = work.nrows - first < work.lanes ? work.nrows - first : work.lanes;
    ev.evaluate(work.rows, first, count,
                work.coef != nullptr ? work.coef + first * stride : nullptr,
                work.values != nullptr ? work.values + first : nullptr,
                work.flags != nullptr ? work.flags + first : nullptr, work.consumer);
  }
}

// Runs job(k) for k = 0 .. workers-1, k >= 1 on threads of their own (fewer if threads
// cannot be started: the job must then let the others take its share), k = 0 on this thread.
// True when every started job returned true.
template <class Job> bool run_workers(std::size_t workers, Job &job) noexcept {
  struct Worker {
    std::thread *thread = nullptr;
    bool ok = false;
  };
  detail::Buffer<Worker> worker;
  if (!worker.allocate(workers)) return false;
  for (std::size_t k = 1; k < workers; ++k) {
    try {
      worker[k].thread = new std::thread([&job, &worker, k]() noexcept { worker[k].ok = job(k); });
    } catch (...) {
      worker[k].thread = nullptr;
    }
  }
  bool ok = job(0);
  for (std::size_t k = 1; k < workers; ++k) {
    if (worker[k].thread == nullptr) continue;
    worker[k].thread->join();
    delete worker[k].thread;
    ok = ok && worker[k].ok;
  }
  return ok;
}

// Groups of rows taken by whichever streamed worker is free, each worker with storage of its
// own and its own traversal.
struct StreamWork {
  const detail::Request *series;
  const detail::SeriesSizes *sizes;
  detail::StreamShape shape;
  const double *x;
  const double *const *rows;
  std::size_t nrows, groups;
  double *coef, *values;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> irregular{false};

  bool operator()(std::size_t) noexcept {
    detail::StreamWorker worker;
    if (worker.prepare(*series, *sizes, shape, detail::Isa::automatic) != detail::Status::ok)
      return false;
    const std::size_t group = shape.lanes * shape.blocks;
    const std::size_t stride = static_cast<std::size_t>(series->max) + 1;
    for (;;) {
      const std::size_t g = next.fetch_add(1, std::memory_order_relaxed);
      if (g >= groups || irregular.load(std::memory_order_relaxed)) return true;
      const std::size_t first = g * group;
      const std::size_t count = nrows - first < group ? nrows - first : group;
      bool irr = false;
      if (worker.evaluate(x, rows + first, count, coef != nullptr ? coef + first * stride : nullptr,
                          values != nullptr ? values + first : nullptr, irr) != detail::Status::ok)
        return false;
      if (irr) irregular.store(true);
    }
  }
};

// A streamed call: the rows shared among up to `threads` workers, each within its share of
// the budget; in the compact layout, or the full one when a look-up cannot be placed.
Status run_streamed(const detail::Request &series, const detail::SeriesSizes &z, std::size_t budget,
                  std::size_t group_room, const double *x, const double *const *rows, std::size_t nrows, double *coef,
                  double *values, int threads) noexcept {
  for (bool full : {false, true}) {
    std::size_t workers = useful_workers(z, nrows, threads);
    detail::StreamShape shape;
    for (;;) {
      const std::size_t share = (nrows + workers - 1) / workers;
      std::size_t lanes = detail::choose_block_rows(z.n, z.max, z.w, share);
      if (lanes == 0) return Status::too_large;
      bool fits = false;
      for (;;) {
        if (detail::fit_stream(z, lanes, share, 0, std::min(budget / workers, group_room), full,
                               shape)) {
          fits = true;
          break;
        }
        if (lanes == 1) break;
        lanes = lanes > 4 ? lanes / 2 : 1;
      }
      if (fits) break;
      if (workers == 1) return Status::too_large;
      workers = 1;
    }
    const std::size_t group = shape.lanes * shape.blocks;
    StreamWork work{&series, &z, shape, x, rows, nrows, (nrows + group - 1) / group, coef, values};
    workers = std::min(workers, work.groups);
    const bool ok = run_workers(workers, work);
    if (!work.irregular.load())
      return ok && work.next.load() >= work.groups ? Status::ok : Status::out_of_memory;
  }
  return Status::too_large; // not reached: the full layout places every look-up
}

// One or two rows by the reference engine, which needs neither plan nor blocks and is then the
// cheapest way (as serix chooses it), when its tables fit the budget. False when it does not
// fit or fails; the caller then streams.
bool run_reference(const detail::Request &series, std::size_t budget, const double *x,
                   const double *const *rows, std::size_t nrows, double *coef,
                   double *values) noexcept {
  detail::Request r = series;
  r.x = x;
  r.rows = rows;
  r.nrows = static_cast<int>(nrows);
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  std::size_t bytes = 0;
  if (!detail::reference_call_bytes(r, bytes) || bytes > budget) return false;
  detail::Buffer<double> own;
  double *acc = coef;
  if (acc == nullptr) {
    if (!own.allocate(nrows * stride)) return false;
    acc = own.data();
  }
  if (detail::reference_degree_sums(r, acc) != detail::Status::ok) return false;
  if (values != nullptr)
    for (std::size_t i = 0; i < nrows; ++i) values[i] = detail::sum_by_degree(acc + i * stride, r.max);
  return true;
}

// A recorded plan's rows in blocks of the split's width, on as many workers as the budget has
// room for beside the plan and x's values, each with a block of its own. work's plan, x side,
// rows, outputs and checks are set; its split is filled in here.
Status run_recorded(const detail::Plan &plan, const detail::SeriesSizes &z, std::size_t budget,
                    Work &work, int threads) noexcept {
  const std::size_t nrows = work.nrows;
  if (nrows == 0) return Status::ok;
  RowSplit split;
  if (!split_rows(z, nrows, threads, split)) return Status::too_large;
  std::size_t workers = split.shares, block = 0;
  const std::size_t shared = plan.bytes() + plan.steps().size() * sizeof(double);
  detail::BlockLayout layout;
  layout.checks = work.checks;
  if (!layout.compute(plan.n(), plan.max(), plan.entries(), split.lanes) ||
      !detail::BlockStore::bytes(layout, 1, block))
    return Status::too_large;
  if (shared + block * workers > budget)
    workers = budget > shared + block ? (budget - shared) / block : 1;
  work.lanes = split.lanes;
  work.blocks = (nrows + split.lanes - 1) / split.lanes;
  auto job = [&work](std::size_t) noexcept { return evaluate_blocks(work); };
  const bool ok = run_workers(workers, job);
  // A thread that could not have its storage fails the call, as a refused allocation must,
  // although the other threads will have evaluated every block.
  return ok && work.next.load() >= work.blocks ? Status::ok : Status::out_of_memory;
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
  RowSplit split;
  std::size_t per_share = 0;
  const bool fits = split_rows(z, nrows, threads, split) &&
                    share_bytes(max_degree, n, split.per, split.lanes, per_share) &&
                    detail::checked_mul(per_share, split.shares, bytes);
  return fits ? Status::ok : Status::too_large;
}

// Rows are evaluated in blocks of the split's width on as many threads as the split has
// shares (so that working_bytes holds), each thread taking the next block when it is free.
// Each row's arithmetic does not depend on which block or thread holds it, so the split
// changes no bit.
Status SeriesPlan::run(const double *x, const double *const *rows, std::size_t nrows, double *coef,
                       double *values, int threads) const noexcept {
  if (impl_ == nullptr || x == nullptr || (nrows > 0 && rows == nullptr))
    return Status::bad_argument;
  for (std::size_t i = 0; i < nrows; ++i)
    if (rows[i] == nullptr) return Status::bad_argument;
  if (!impl_->recorded) {
    if (nrows == 0) return Status::ok;
    if (nrows <= 2 && run_reference(impl_->series, impl_->budget, x, rows, nrows, coef, values))
      return Status::ok;
    return run_streamed(impl_->series, impl_->sizes, impl_->budget, impl_->group_room, x, rows,
                        nrows, coef, values, threads);
  }
  detail::XSide xs;
  if (Status s = xs.compute(impl_->plan, x); s != Status::ok) return s;
  Work work{&impl_->plan, &xs, rows, nrows, 0, 0, coef, values};
  return run_recorded(impl_->plan, impl_->sizes, impl_->budget, work, threads);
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

// The values of evaluate with the block checks (a plan that was not recorded: the reference
// engine's checked evaluation, the same bits); every row's flag then gains what all rows share:
// the traversal's events and an underflowed prefactor.
Status SeriesPlan::evaluate_checked(const double *x, const double *const *rows,
                                    std::size_t nrows, double *values, std::uint8_t *flags,
                                    int threads) const noexcept {
  if (Status s = check_call(impl_ != nullptr, x, rows, nrows, values); s != Status::ok) return s;
  if (flags == nullptr) return evaluate(x, rows, nrows, values, threads);
  if (!impl_->recorded) {
    const detail::Request r = detail::make_request(impl_->series, detail::Batch{x, rows, static_cast<int>(nrows)});
    std::size_t count = 0;
    if (!detail::accumulator_count(r, count)) return Status::too_large;
    detail::Buffer<double> coef;
    if (!coef.allocate(count + 1)) return Status::out_of_memory;
    if (Status s = detail::reference_checked_degree_sums(r, coef.data(), flags); s != Status::ok)
      return s;
    const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
    for (std::size_t i = 0; i < nrows; ++i) values[i] = sum_by_degree(coef.data() + i * stride, r.max);
    return Status::ok;
  }
  const detail::Plan &plan = impl_->plan;
  detail::XSide xs;
  if (Status s = xs.compute(plan, x); s != Status::ok) return s;
  Work work{&plan, &xs, rows, nrows, 0, 0, nullptr, values};
  work.checks = detail::BlockChecks::flags;
  work.flags = flags;
  if (Status s = run_recorded(plan, impl_->sizes, impl_->budget, work, threads); s != Status::ok) return s;
  const std::uint8_t shared =
      static_cast<std::uint8_t>(plan.range_events() | detail::prefactor_flags(xs.firstfac));
  for (std::size_t i = 0; i < nrows; ++i) flags[i] |= shared;
  return Status::ok;
}

namespace {

// The pass-A consumer of the extended evaluation: each row is finished at once, or marked
// for pass B. Rows are distinct per call, so threads never share an entry.
struct PassAFinisher {
  const detail::ExtendedContext *c;
  ExtendedValue *out;
  std::uint8_t *again;

  static void row(void *context, std::size_t i, const double *coef, const double *abs,
                  std::uint8_t flags) noexcept {
    auto *f = static_cast<PassAFinisher *>(context);
    f->again[i] = detail::finish_from_pass_a(*f->c, i, coef, abs, flags, f->out[i]) ? 0 : 1;
  }
};

} // namespace

// Pass A on the blocks (firstfac = 1, with checks and magnitudes), each row finished as its
// block ends or listed for pass B, then pass B for the listed rows, then the rows short of a
// digit request at higher precision. A plan that was not recorded takes the reference path
// (the same bits).
Status SeriesPlan::evaluate_extended(const double *x, const double *const *rows,
                                     std::size_t nrows, ExtendedValue *out,
                                     const ExtendedOptions &options) const noexcept {
  if (Status s = check_call(impl_ != nullptr, x, rows, nrows, out); s != Status::ok) return s;
  if (Status s = detail::check_extended_options(options); s != Status::ok) return s;
  if (nrows == 0) return Status::ok;
  const detail::Request r =
      detail::make_request(impl_->series, detail::Batch{x, rows, static_cast<int>(nrows)});
  if (!impl_->recorded) return detail::reference_extended(r, options, out);
  const detail::Plan &plan = impl_->plan;
  detail::XSide xs;
  if (Status s = xs.compute(plan, x); s != Status::ok) return s;
  xs.firstfac = 1.0;
  const detail::ExtendedContext c = detail::make_extended_context(
      r, options, plan.coefficient_exponent_bound(), plan.range_events());
  if (c.model_status != Status::ok) return c.model_status;
  detail::Buffer<std::uint8_t> again;
  if (!again.allocate(nrows)) return Status::out_of_memory;
  PassAFinisher finisher{&c, out, again.data()};
  const detail::RowConsumer consumer{&PassAFinisher::row, &finisher};
  Work work{&plan, &xs, rows, nrows, 0, 0, nullptr, nullptr};
  work.checks = detail::BlockChecks::flags_and_magnitudes;
  work.consumer = &consumer;
  if (Status s = run_recorded(plan, impl_->sizes, impl_->budget, work, options.threads); s != Status::ok)
    return s;
  std::size_t nagain = 0;
  for (std::size_t i = 0; i < nrows; ++i) nagain += again[i];
  const int bound = plan.coefficient_exponent_bound();
  if (nagain == 0) return detail::refine_to_digits(r, options, bound, out);
  detail::Buffer<std::size_t> index;
  if (!index.allocate(nagain)) return Status::out_of_memory;
  for (std::size_t i = 0, j = 0; i < nrows; ++i)
    if (again[i] != 0) index[j++] = i;
  if (Status s = detail::pass_b_rows(c, index.data(), nagain, out, options.threads);
      s != Status::ok)
    return s;
  return detail::refine_to_digits(r, options, bound, out);
}

} // namespace srx
