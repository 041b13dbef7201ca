#include "detail/run/evaluation_core.h"

#include <algorithm>

#include "detail/memory/buffer.h"
#include "detail/memory/row_sums.h"
#include "detail/numbers/prefactor.h"
#include "detail/plan/block_layout.h"
#include "detail/run/call_progress.h"
#include "detail/run/degree_sums.h"
#include "detail/run/parallel_for.h"
#include "detail/run/reference_engine.h"
#include "detail/run/streamed_engine.h"
#include "detail/series/traversal.h"

namespace srx::detail {

// Workers worth having for nrows rows: one more worker costs its start and join and its own
// block storage, about 40-60 us on the machines measured, against which it must save more
// than that. A worker is therefore added only for each worker_operations row operations of
// the call (rows times the steps and strips of the unpruned plan; 2^17 is about 60 us of a
// thread's replay at 10/3 and far less than a block at 30/5), never beyond the threads asked
// for or the rows. A series too large to be counted is large work for any row. The same rule
// sizes the call and its reported storage (split_rows), so the figure holds for the call.
namespace {
constexpr double worker_operations = 131072.0;
} // namespace

std::size_t useful_workers(const SeriesSizes &z, std::size_t nrows, int threads) noexcept {
  std::size_t workers = threads < 1 ? 1 : static_cast<std::size_t>(threads);
  if (workers > nrows) workers = nrows < 1 ? 1 : nrows;
  if (z.counted) {
    const double work = static_cast<double>(nrows) * (z.plan_steps + z.plan_strips);
    const double worth = work / worker_operations;
    if (worth < static_cast<double>(workers))
      workers = worth < 1.0 ? 1 : static_cast<std::size_t>(worth);
  }
  return workers;
}

bool split_rows(const SeriesSizes &z, std::size_t nrows, int threads, RowSplit &split) noexcept {
  std::size_t shares = useful_workers(z, nrows, threads);
  const std::size_t lanes = choose_block_rows(z.n, z.max, z.w, (nrows + shares - 1) / shares);
  if (lanes == 0) return false;
  const std::size_t blocks = (nrows + lanes - 1) / lanes;
  if (shares > blocks) shares = blocks;
  const std::size_t per_share = (blocks + shares - 1) / shares;
  split.lanes = lanes;
  split.per = per_share * lanes;
  split.shares = (blocks + per_share - 1) / per_share; // no share is left empty
  return true;
}

namespace {

// The reference engine's storage for r's rows: its tables and directory, and with
// `accumulators` the degree sums it then holds itself.
bool reference_bytes(const Request &r, int w, bool accumulators, std::size_t &bytes) noexcept {
  std::size_t acc = 0;
  if (!reference_call_bytes(r, w, bytes)) return false;
  if (accumulators) return true;
  if (!accumulator_count(r, acc) || !checked_mul(acc, sizeof(double), acc) || acc > bytes)
    return false;
  bytes -= acc;
  return true;
}

BlockChecks checks_for(const RowOutputs &out) noexcept {
  if (out.consumer != nullptr) return BlockChecks::flags_and_magnitudes;
  return out.flags != nullptr ? BlockChecks::flags : BlockChecks::none;
}

// The events every row shares, ORed into each row's flag once the rows are done.
void add_shared_flags(std::uint8_t *flags, std::size_t nrows, std::uint8_t shared) noexcept {
  if (flags == nullptr) return;
  for (std::size_t i = 0; i < nrows; ++i) flags[i] |= shared;
}

// The rows of one evaluation, handed out block by block to whichever thread is free (a
// thread slowed by others on its core takes fewer blocks instead of holding up the rest), each
// thread with a block's storage of its own.
struct BlockWork {
  const Plan *plan;
  const XSide *xs;
  const double *const *rows;
  std::size_t nrows, lanes, blocks;
  RowOutputs out;
  BlockChecks checks;
  Isa isa;
  const std::atomic<bool> *cancel;
  ProgressFeed progress;
  // Set when a thread could not have its storage: it then takes no block, the others take
  // them all, and the call reports the failure.
  std::atomic<bool> unprepared{false};

  Status prepare(BlockEvaluator &ev) noexcept {
    const Status s = ev.prepare(*plan, *xs, lanes, isa, lanes, checks, cancel);
    if (s != Status::ok) unprepared.store(true);
    return s;
  }

  void evaluate(BlockEvaluator &ev, std::size_t b) noexcept {
    const std::size_t stride = static_cast<std::size_t>(plan->max()) + 1;
    const std::size_t first = b * lanes;
    const std::size_t count = nrows - first < lanes ? nrows - first : lanes;
    ev.evaluate(rows, first, count, out.coef != nullptr ? out.coef + first * stride : nullptr,
                out.values != nullptr ? out.values + first : nullptr,
                out.flags != nullptr ? out.flags + first : nullptr, out.consumer);
    progress.add_rows(count);
  }
};

// A recorded plan's rows in blocks of the split's width, on as many workers as the budget has
// room for beside the plan and x's values, each with a block of its own.
Status run_recorded(const SeriesSetup &setup, const double *x, const double *const *rows,
                    std::size_t nrows, const RowOutputs &out, int threads,
                    const ProgressFeed &progress) noexcept {
  const Plan &plan = *setup.plan;
  XSide xs;
  if (Status s = xs.compute(plan, x); s != Status::ok) return s;
  const double prefactor_of_x = xs.firstfac;
  if (out.consumer != nullptr) xs.firstfac = 1.0;
  if (nrows == 0) return Status::ok;
  RowSplit split;
  if (!split_rows(setup.sizes, nrows, threads, split)) return Status::too_large;
  if (setup.choice.lanes != 0) split.lanes = setup.choice.lanes;
  const BlockChecks checks = checks_for(out);
  std::size_t workers = split.shares, block = 0;
  const std::size_t shared = plan.bytes() + plan.steps().size() * sizeof(double);
  BlockLayout layout;
  layout.checks = checks;
  if (!layout.compute(plan.n(), plan.max(), plan.entries(), split.lanes) ||
      !BlockStore::bytes(layout, 1, block))
    return Status::too_large;
  if (shared + block * workers > setup.budget)
    workers = setup.budget > shared + block ? (setup.budget - shared) / block : 1;
  BlockWork work{&plan, &xs, rows, nrows, split.lanes, (nrows + split.lanes - 1) / split.lanes,
                 out, checks, setup.choice.isa, setup.cancel, progress};
  const Status s = parallel_each_with<BlockEvaluator>(
      workers, work.blocks, [&work](BlockEvaluator &ev) noexcept { return work.prepare(ev); },
      [&work](BlockEvaluator &ev, std::size_t b) noexcept {
        work.evaluate(ev, b);
        return Status::ok;
      },
      setup.cancel);
  if (cancel_requested(setup.cancel)) return Status::cancelled;
  // A thread that could not have its storage fails the call, as a refused allocation must,
  // although the other threads will have evaluated every block.
  if (s != Status::ok || work.unprepared.load()) return Status::out_of_memory;
  if (out.consumer == nullptr)
    add_shared_flags(out.flags, nrows,
                     static_cast<std::uint8_t>(plan.range_events() | prefactor_flags(prefactor_of_x) |
                                               x_table_flags(x, plan.n(), plan.max())));
  return Status::ok;
}

// A streamed worker's storage and traversal, and whether the values of x it made after its
// first group serve every later one.
struct StreamThread {
  StreamWorker worker;
  bool same_x = false;
};

// Groups of rows taken by whichever streamed worker is free, each worker with storage of its
// own and its own traversal.
struct StreamWork {
  const SeriesSetup *setup;
  StreamShape shape;
  const double *x;
  const double *const *rows;
  std::size_t nrows, groups;
  RowOutputs out;
  ProgressFeed progress;
  std::atomic<bool> unprepared{false};
  std::atomic<bool> irregular{false};
  std::atomic<std::uint8_t> events{0};

  Status prepare(StreamThread &t) noexcept {
    const Status s = t.worker.prepare(setup->series, setup->sizes, shape, setup->choice.isa,
                                      out.consumer != nullptr, setup->cancel);
    if (s != Status::ok) unprepared.store(true);
    return s;
  }

  // Group g; once a group has met an irregular row, the groups left are passed over (the call
  // starts again in the full layout).
  Status evaluate(StreamThread &t, std::size_t g) noexcept {
    if (irregular.load(std::memory_order_relaxed)) return Status::ok;
    const std::size_t group = shape.lanes * shape.blocks;
    const std::size_t stride = static_cast<std::size_t>(setup->series.max) + 1;
    const std::size_t first = g * group;
    const std::size_t count = nrows - first < group ? nrows - first : group;
    StreamOutputs part{out.coef != nullptr ? out.coef + first * stride : nullptr,
                       out.values != nullptr ? out.values + first : nullptr,
                       out.flags != nullptr ? out.flags + first : nullptr, out.consumer, first};
    bool irr = false;
    const Status s = t.worker.evaluate(x, rows + first, count, part, irr, t.same_x);
    if (s != Status::ok) return s;
    if (irr) irregular.store(true);
    t.same_x = true;
    events.fetch_or(t.worker.range_events(), std::memory_order_relaxed);
    progress.add_rows(count);
    return Status::ok;
  }
};

// The shape of a streamed call of nrows rows: up to `threads` workers (fewer where the work
// does not repay them), each within its share of the budget, blocks (of the width chosen, or
// the preferred one) narrowed by halves where they do not fit, one worker where a share does
// not fit, groups of at most the blocks chosen. False when not even one narrow block fits.
bool stream_shape(const SeriesSetup &setup, std::size_t nrows, int threads, BlockChecks checks,
                  bool full, StreamShape &shape, std::size_t &workers) noexcept {
  const SeriesSizes &z = setup.sizes;
  workers = useful_workers(z, nrows, threads);
  for (;;) {
    const std::size_t share = (nrows + workers - 1) / workers;
    const WayChoice &choice = setup.choice;
    std::size_t lanes = choice.lanes != 0 ? choice.lanes : choose_block_rows(z.n, z.max, z.w, share);
    if (lanes == 0) return false;
    for (;;) {
      if (fit_stream(z, lanes, share, 0, std::min(setup.budget / workers, setup.group_room), full,
                     shape, checks)) {
        if (choice.group_blocks != 0 && choice.group_blocks < shape.blocks)
          shape.blocks = choice.group_blocks;
        return true;
      }
      if (lanes == 1) break;
      lanes = lanes > vector_width ? lanes / 2 : 1;
    }
    if (workers == 1) return false;
    workers = 1;
  }
}

// A streamed call: the rows shared among its workers as stream_shape sizes them; in the
// compact layout, or the full one when a look-up cannot be placed.
Status run_streamed(const SeriesSetup &setup, const double *x, const double *const *rows,
                    std::size_t nrows, const RowOutputs &out, int threads,
                    const ProgressFeed &progress) noexcept {
  const SeriesSizes &z = setup.sizes;
  const BlockChecks checks = checks_for(out);
  for (bool full : {setup.choice.way == Way::streamed_full, true}) {
    std::size_t workers = 1;
    StreamShape shape;
    if (!stream_shape(setup, nrows, threads, checks, full, shape, workers)) return Status::too_large;
    const std::size_t group = shape.lanes * shape.blocks;
    // A second pass (the full layout, rare) counts on from the first, within the total:
    // done never goes back.
    StreamWork work{&setup, shape, x, rows, nrows, (nrows + group - 1) / group, out, progress};
    workers = std::min(workers, work.groups);
    const Status s = parallel_each_with<StreamThread>(
        workers, work.groups, [&work](StreamThread &t) noexcept { return work.prepare(t); },
        [&work](StreamThread &t, std::size_t g) noexcept { return work.evaluate(t, g); },
        setup.cancel);
    if (s == Status::cancelled || cancel_requested(setup.cancel)) return Status::cancelled;
    if (work.irregular.load()) continue;
    if (s != Status::ok || work.unprepared.load()) return Status::out_of_memory;
    if (out.consumer == nullptr)
      add_shared_flags(out.flags, nrows,
                       static_cast<std::uint8_t>(work.events.load() |
                                                 prefactor_flags(prefactor(x, z.n)) |
                                                 x_table_flags(x, z.n, z.max)));
    return Status::ok;
  }
  return Status::too_large; // not reached: the full layout places every look-up
}

// One or two rows by the reference engine, which needs neither plan nor blocks and is then the
// cheapest way (as serix chooses it), when its tables (and the accumulators, unless they are
// the caller's) fit the budget. `taken` is false when they do not fit; the caller then streams.
// A refused allocation fails the call, as it does on every way.
Status run_reference(const SeriesSetup &setup, const double *x, const double *const *rows,
                     std::size_t nrows, const RowOutputs &out, const ProgressFeed &progress,
                     bool &taken) noexcept {
  taken = false;
  Request r = setup.series;
  r.x = x;
  r.rows = rows;
  r.nrows = static_cast<int>(nrows);
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  std::size_t bytes = 0;
  taken = true;
  // (The sizes are counted with small tables of their own: a refusal of those fails the call.)
  if (!reference_bytes(r, setup.sizes.w, out.coef == nullptr, bytes)) return Status::too_large;
  taken = bytes <= setup.budget;
  if (!taken) return Status::ok;
  Buffer<double> own;
  double *acc = out.coef;
  if (acc == nullptr) {
    if (const Status s = allocate_by_degree(own, nrows, r.max); s != Status::ok) return s;
    acc = own.data();
  }
  const Status s = out.flags != nullptr
                       ? reference_checked_degree_sums(r, acc, out.flags, setup.cancel, progress)
                       : reference_degree_sums(r, acc, setup.cancel, progress);
  if (s != Status::ok) return s;
  if (out.values != nullptr)
    for (std::size_t i = 0; i < nrows; ++i) out.values[i] = sum_by_degree(acc + i * stride, r.max);
  return Status::ok;
}

// The way the rows are evaluated: the recorded plan, else one or two rows by the reference
// engine (not for the consumer, which wants the terms without the prefactor, nor where blocks
// or a stream are chosen), else a stream.
Status rows_by_the_way_chosen(const SeriesSetup &setup, const double *x,
                              const double *const *rows, std::size_t nrows,
                              const RowOutputs &out, int threads,
                              const ProgressFeed &progress) noexcept {
  if (setup.plan != nullptr) return run_recorded(setup, x, rows, nrows, out, threads, progress);
  if (setup.choice.way == Way::plan) return Status::too_large;
  if (nrows == 0) return Status::ok;
  if (nrows <= 2 && out.consumer == nullptr && !setup.choice.blocks &&
      setup.choice.way == Way::automatic) {
    bool taken = false;
    const Status s = run_reference(setup, x, rows, nrows, out, progress, taken);
    if (taken) return s;
  }
  return run_streamed(setup, x, rows, nrows, out, threads, progress);
}

// A traversal visitor that does nothing: the traversal alone, for what it meets.
struct NoTables {
  const std::atomic<bool> *cancel;
  bool halted() const noexcept { return cancel_requested(cancel); }
  void formed(const int *, int, int, int) noexcept {}
  void first_column(int, int, int, double) noexcept {}
  void strip(int, int, int, double, int) noexcept {}
  void empty_strip(int, int) noexcept {}
  void shorter_term(int, int, double) noexcept {}
  void restart_chain() noexcept {}
  void full_length_term(int, double, int, double) noexcept {}
};

} // namespace

// Rows are evaluated in blocks of the split's width on as many threads as the split has
// shares (so that working_bytes holds), each thread taking the next block when it is free.
// Each row's arithmetic does not depend on which block or thread holds it, so the split
// changes no bit. Without a recorded plan, one or two rows go to the reference engine (not
// for the consumer, which wants the terms without the prefactor), the others are streamed.
Status evaluate_rows(const SeriesSetup &setup, const double *x, const double *const *rows,
                     std::size_t nrows, const RowOutputs &out, int threads) noexcept {
  if (cancel_requested(setup.cancel)) return Status::cancelled;
  const ProgressFeed progress = progress_feed(setup.progress, setup.sizes);
  progress.start(nrows);
  const Status s = rows_by_the_way_chosen(setup, x, rows, nrows, out, threads, progress);
  if (s == Status::ok) progress.finish();
  return s;
}

namespace {

// Bytes of one block of `lanes` rows with an unpruned plan's compact table, and of the tables
// of x (one lane more).
bool plan_block_bytes(const SeriesSizes &z, std::size_t lanes, std::size_t &bytes) noexcept {
  BlockLayout layout;
  return layout.compute(z.n, z.max, z.unpruned, lanes + 1) && BlockStore::bytes(layout, 1, bytes);
}

// Calls of `rows` rows on `threads` threads are cheaper without a recorded plan.
bool few_rows(const SeriesSizes &z, std::size_t rows, int threads, std::size_t budget) noexcept {
  const auto t = static_cast<std::size_t>(threads);
  const std::size_t share = (rows + t - 1) / t;
  const std::size_t lanes = choose_block_rows(z.n, z.max, z.w, share);
  StreamShape shape;
  return lanes != 0 && stream_by_choice(z, lanes, share, 0, budget / t, shape);
}

} // namespace

bool reference_setup(const Request &series, int w, std::size_t rows, std::size_t budget,
                     SeriesSetup &setup, bool &taken) noexcept {
  taken = false;
  if (rows == 0 || rows > 2) return true;
  Request r = series;
  r.nrows = static_cast<int>(rows);
  std::size_t bytes = 0;
  if (!reference_bytes(r, w, false, bytes)) return false;
  if (bytes > budget) return true;
  setup = SeriesSetup{};
  setup.series = series;
  setup.series.x = nullptr;
  setup.series.rows = nullptr;
  setup.series.nrows = 0;
  setup.sizes.max = series.max;
  setup.sizes.n = series.n;
  setup.sizes.w = w;
  setup.budget = budget;
  taken = true;
  return true;
}

Status set_up_series(const Request &series, const SeriesSizes &z, std::size_t budget,
                     const ExpectedCalls &calls, const std::atomic<bool> *cancel, Plan &plan,
                     SeriesSetup &setup) noexcept {
  setup = SeriesSetup{};
  setup.series = series;
  setup.series.x = nullptr;
  setup.series.rows = nullptr;
  setup.series.nrows = 0;
  setup.sizes = z;
  setup.budget = budget;
  setup.choice = calls.choice;
  const Way way = calls.choice.way;
  if (way == Way::streamed || way == Way::streamed_full) return Status::ok;
  const int threads = calls.threads < 1 ? 1 : calls.threads;
  if (way != Way::plan &&
      (!calls.record || (calls.rows != 0 && few_rows(z, calls.rows, threads, budget)))) {
    setup.group_room = comfortable_group_bytes;
    return Status::ok;
  }
  // Recorded within what the budget leaves beside every thread's block and x's tables; the
  // block is the one chosen, else the widest unless the call's rows are known.
  const std::size_t lanes =
      calls.choice.lanes != 0 ? calls.choice.lanes
                              : choose_block_rows(z.n, z.max, z.w, calls.exact ? calls.rows : 1 << 20);
  std::size_t block = 0, blocks = 0;
  if (!plan_block_bytes(z, lanes, block) ||
      !checked_mul(block, static_cast<std::size_t>(threads), blocks))
    return Status::too_large;
  if (blocks >= budget) return way == Way::plan ? Status::too_large : Status::ok;
  const Status s = plan.build(setup.series, budget - blocks, &z, cancel);
  if (s == Status::ok) setup.plan = &plan;
  else if (!plan.exceeded_limit() || way == Way::plan) return s;
  return Status::ok;
}

Status unrecorded_call_bytes(const SeriesSetup &setup, std::size_t nrows, int threads,
                             std::size_t &bytes) noexcept {
  if (setup.plan != nullptr) return Status::bad_argument;
  if (nrows == 0) {
    bytes = 0;
    return Status::ok;
  }
  if (nrows <= 2) {
    Request r = setup.series;
    r.nrows = static_cast<int>(nrows);
    if (!reference_bytes(r, setup.sizes.w, true, bytes)) return Status::too_large;
    if (bytes <= setup.budget) return Status::ok;
  }
  // The larger of the compact layout's figure and the full one's: a call whose look-ups the
  // compact layout cannot place takes the full one, held to the same budget.
  bytes = 0;
  for (bool full : {false, true}) {
    StreamShape shape;
    std::size_t workers = 1, one = 0, all = 0;
    if (!stream_shape(setup, nrows, threads, BlockChecks::none, full, shape, workers) ||
        !stream_bytes(setup.sizes, shape, one))
      return Status::too_large;
    const std::size_t group = shape.lanes * shape.blocks;
    const std::size_t groups = (nrows + group - 1) / group;
    if (workers > groups) workers = groups;
    if (!checked_mul(one, workers, all)) return Status::too_large;
    if (all > bytes) bytes = all;
  }
  return Status::ok;
}

Status series_facts(const SeriesSetup &setup, std::uint8_t &range_events,
                    int &coefficient_exponent_bound) noexcept {
  if (setup.plan != nullptr) {
    range_events = setup.plan->range_events();
    coefficient_exponent_bound = setup.plan->coefficient_exponent_bound();
    return Status::ok;
  }
  Traversal traversal;
  if (!traversal.prepare(setup.series, setup.sizes.w)) return Status::out_of_memory;
  NoTables visitor{setup.cancel};
  traversal.run(visitor);
  if (cancel_requested(setup.cancel)) return Status::cancelled;
  range_events = traversal.range_events();
  coefficient_exponent_bound = traversal.coefficient_exponent_bound();
  return Status::ok;
}

} // namespace srx::detail
