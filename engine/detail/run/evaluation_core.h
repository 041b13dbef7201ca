// How the rows of one call of a series are evaluated: the one place that picks the way (the
// reference engine, a recorded plan replayed over blocks, or the traversal re-run for groups of
// rows), keeps the call within its memory budget, spreads it over threads and stops it on
// request. Every entry of the plan interface (values, degree sums, range flags, the first pass
// of the extended evaluation) and the C entries (serix, serix_e, serix_degree_sums_e) come here,
// set up by one rule (reference_setup, set_up_series); all ways give the same bits for every
// row.
#ifndef SERIX_DETAIL_EVALUATION_CORE_H
#define SERIX_DETAIL_EVALUATION_CORE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <serix/serix_progress.hpp>

#include "detail/plan/plan.h"
#include "detail/plan/series_sizes.h"
#include "detail/run/fast_engine.h"
#include "detail/series/request.h"

namespace srx::detail {

// A way taken on purpose, for the measurements and tests of one way; left at its defaults the
// core picks everything itself. Every choice gives the same bits.
struct WayChoice {
  Way way = Way::automatic; // plan: recorded whatever the rows (too_large if it does not fit
                            // the budget); streamed, streamed_full: a stream, without a cap on
                            // its groups, in the compact layout first or in the full one
  bool blocks = false;      // never the reference engine, whatever the rows
  std::size_t lanes = 0;    // rows a block (0: chosen by the rows)
  std::size_t group_blocks = 0; // the most blocks a streamed group holds (0: all that fit)
  Isa isa = Isa::automatic;
};

// What is fixed before a call: the series (MAX, alpha, p, q, n; no x, no rows), its sizes, the
// recorded plan (null when nothing was recorded: each call then re-runs the traversal), the
// budget of a call in bytes, and the most one streamed worker may hold.
struct SeriesSetup {
  Request series;
  SeriesSizes sizes;
  const Plan *plan = nullptr;
  std::size_t budget = 0;
  std::size_t group_room = static_cast<std::size_t>(-1);
  const std::atomic<bool> *cancel = nullptr; // the call's: set by another thread to stop it
  WorkProgress *progress = nullptr;          // the call's work counter, null for none
  WayChoice choice;
};

// What is known, before a series is set up, of the calls that will evaluate it.
struct ExpectedCalls {
  std::size_t rows = 0;    // rows each call will have (0: unknown)
  int threads = 1;         // threads each call will use
  bool record = true;      // false: never record a whole plan
  bool exact = false;      // one call of exactly `rows` rows follows (a call of the C entries):
                           // the block reserved beside the plan is that call's
  WayChoice choice;        // kept in the set-up
};

// A call of exactly one or two rows (the C entries know their rows) whose reference tables fit
// `budget` (its accumulators being the caller's) needs neither plan nor the series' sizes:
// setup then holds the series, the directory size w and the budget, and evaluate_rows gives
// the rows to the reference engine; taken is false otherwise. False when a size cannot be
// counted.
bool reference_setup(const Request &series, int w, std::size_t rows, std::size_t budget,
                     SeriesSetup &setup, bool &taken) noexcept;

// The one rule for how the calls of a series are evaluated, decided before the first call,
// within `budget` bytes (the C entries ask reference_setup first): where a plan would be both
// large and larger than the tables of the calls' rows, none, the calls streaming in groups of at
// most comfortable_group_bytes; else a plan recorded into `plan` within what the budget
// leaves beside every thread's block (a plan beyond that is dropped, and the calls stream).
// setup receives the series, its sizes z, the budget and the plan if one was recorded (`plan`
// must outlive it). too_large when the sizes overflow; cancelled or out_of_memory from the
// recording.
Status set_up_series(const Request &series, const SeriesSizes &z, std::size_t budget,
                     const ExpectedCalls &calls, const std::atomic<bool> *cancel, Plan &plan,
                     SeriesSetup &setup) noexcept;

// What a call wants of each row i (every pointer may be null):
//   coef[i*(MAX+1) + k]  the sum of the terms of degree k, the prefactor in k = 0;
//   values[i]            the value, those sums added in increasing degree;
//   flags[i]             the OR of RangeFlag for the row, the events every row shares (the
//                        traversal's, an underflowed prefactor) included;
//   consumer             every row handed over with its sums and sums of |terms|, the terms
//                        WITHOUT the prefactor (firstfac = 1), and its own flags only; coef,
//                        values and flags are then not written.
struct RowOutputs {
  double *coef = nullptr;
  double *values = nullptr;
  std::uint8_t *flags = nullptr;
  const RowConsumer *consumer = nullptr;
};

// Evaluates rows[0 .. nrows-1] at x (setup.series.n values each) on up to `threads` threads,
// within setup.budget. ok; too_large when not even the smallest way fits; out_of_memory when an
// allocation is refused; cancelled when setup.cancel was set during the call (what was written
// is then no result). Every row's bits are those of the reference engine. setup.progress,
// when given, counts the call's work (serix_progress.hpp) and reaches its total on ok.
Status evaluate_rows(const SeriesSetup &setup, const double *x, const double *const *rows,
                     std::size_t nrows, const RowOutputs &out, int threads) noexcept;

// The working storage a values or degree-sums call of nrows rows on `threads` threads holds
// when setup has no recorded plan, by the way evaluate_rows takes: the reference engine's
// tables and accumulators for one or two rows that fit the budget, else every streamed
// worker's storage (blocks, tables of x, the segment of the traversal); the caller's arrays
// apart. bad_argument with a recorded plan; too_large when no way fits.
Status unrecorded_call_bytes(const SeriesSetup &setup, std::size_t nrows, int threads,
                             std::size_t &bytes) noexcept;

// What the traversal of the series alone meets (the same for every x and row): its range events
// and the bound on its coefficients' binary exponents, from the recorded plan or, without one,
// from a traversal with no tables. cancelled or out_of_memory on failure.
Status series_facts(const SeriesSetup &setup, std::uint8_t &range_events,
                    int &coefficient_exponent_bound) noexcept;

// How a call of nrows >= 1 rows is split over its threads: `shares` contiguous shares of `per`
// rows each (a whole number of blocks of `lanes` rows), the last holding what is left. The
// same rule sizes a call and its reported storage (SeriesPlan::working_bytes).
struct RowSplit {
  std::size_t lanes = 0, shares = 0, per = 0;
};
bool split_rows(const SeriesSizes &z, std::size_t nrows, int threads, RowSplit &split) noexcept;

// Workers worth having for nrows rows on up to `threads` threads (see the definition).
std::size_t useful_workers(const SeriesSizes &z, std::size_t nrows, int threads) noexcept;

} // namespace srx::detail

#endif
