// Evaluation without a whole-call plan.
//
// The traversal runs once for each group of rows. Its operations are recorded into a short
// segment; whenever the segment fills, it is replayed on the tables of x and then over every
// block of the group (the block kernel of the fast engine, unchanged), and forgotten. So the
// storage of a call is the group's blocks, x's tables, one segment and the traversal's
// directory, all known before the traversal starts, however many operations it issues; the
// price is one traversal per group instead of one per call.
//
// Table layout. The compact layout is the one a recorded plan has when no zero coefficient
// prunes the traversal: rows in increasing partition number, the row of N holding only the
// columns parts(N) .. n (the empty partition: 1 .. n), with parts(N) found beforehand by a
// walk of the traversal's numbering. A pruned traversal may number its partitions otherwise,
// or look up a row left of its first column (when a zero coefficient cut off the partition a
// look-up meant); a row formed with other parts than laid out, or such a look-up, cannot be
// placed, and the evaluation then says so and is run again in the full layout, S(N, m) at
// entry N*n + m - 1, which holds every row of the directory. Each (N, m) has its own entry in
// either layout and every operation is the reference's, so the values are the reference's to
// the last bit.
#ifndef SERIX_DETAIL_STREAMED_ENGINE_H
#define SERIX_DETAIL_STREAMED_ENGINE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "detail/plan/block_layout.h"
#include "detail/memory/buffer.h"
#include "detail/run/fast_engine.h"
#include "detail/plan/plan.h"
#include "detail/series/request.h"
#include "detail/plan/series_sizes.h"
#include "detail/series/traversal.h"
#include "detail/plan/x_side.h"

namespace srx::detail {

struct StreamShape {
  std::size_t lanes = 0;  // rows per block
  std::size_t blocks = 0; // blocks per group
  bool full_layout = false;
  BlockChecks checks = BlockChecks::none; // what the blocks record beside the accumulators
};

// Where a StreamWorker puts the rows it evaluates, row i of a call of `count` rows (each
// pointer may be null): accumulators to coef + i*(MAX+1), values to values[i], with checks the
// row's own flag (range_capped or 0) to flags[i], and with magnitudes every row handed to
// `consumer` as row first_index + i.
struct StreamOutputs {
  double *coef = nullptr;
  double *values = nullptr;
  std::uint8_t *flags = nullptr;
  const RowConsumer *consumer = nullptr;
  std::size_t first_index = 0;
};

// Working storage of one StreamWorker of this shape for a series of these sizes, in bytes.
// False on overflow. (Whether the layout's entries fit the strip code is found by prepare.)
bool stream_bytes(const SeriesSizes &sizes, const StreamShape &shape, std::size_t &bytes) noexcept;

// Evaluates rows against the series of a request, group after group. Not shared between
// threads: each has its own.
class StreamWorker {
public:
  // unit_prefactor: the terms without the prefactor (firstfac = 1, as the first pass of the
  // extended evaluation wants them). cancel (may be null): checked at every segment; when set,
  // the traversal stops and evaluate returns cancelled.
  Status prepare(const Request &series, const SeriesSizes &sizes, const StreamShape &shape,
                 Isa isa, bool unit_prefactor = false,
                 const std::atomic<bool> *cancel = nullptr) noexcept;

  // Rows rows[0 .. count-1] for x, written as `out` says. `irregular` is set when the compact
  // layout could not place a look-up (the caller then evaluates in the full layout); the
  // outputs are then incomplete. same_x: x is that of the worker's last call, which ended ok,
  // so the values of x it made may serve again (they are the same bits).
  Status evaluate(const double *x, const double *const *rows, std::size_t count,
                  const StreamOutputs &out, bool &irregular, bool same_x = false) noexcept;
  Status evaluate(const double *x, const double *const *rows, std::size_t count, double *coef,
                  double *values, bool &irregular) noexcept {
    return evaluate(x, rows, count, StreamOutputs{coef, values}, irregular);
  }

  // The traversal's range events of the last group evaluated (the same for every group).
  std::uint8_t range_events() const noexcept { return traversal_.range_events(); }

  // Called by the recorder when the segment is full, and at the end of a traversal.
  void flush() noexcept;

private:
  friend class SegmentRecorder;
  Status run_group(const double *x, const double *const *rows, std::size_t count,
                   const StreamOutputs &out, bool &irregular) noexcept;

  Request series_{};
  StreamShape shape_{};
  Isa isa_ = Isa::scalar;
  int w_ = 0;
  int entry_bits_ = 0;
  std::size_t jack_ = 0, empty_ = 0, step_room_ = 0, strip_flush_ = 0, blocks_used_ = 0;
  std::size_t step_base_ = 0; // steps of this traversal replayed so far
  bool keep_x_ = false;       // sx_ has room for every step of the traversal
  bool x_done_ = false;       // sx_ holds the values of x for every step of the traversal
  bool failed_ = false;
  bool unit_prefactor_ = false;
  bool cancelled_ = false;
  const std::atomic<bool> *cancel_ = nullptr;
  BlockStore store_;
  XTables xt_;
  Traversal traversal_;
  Record<PlanStep> steps_;
  StripRecord strips_;
  Buffer<double> sx_; // per step of the traversal: the value of x's table its term reads
  Buffer<std::int32_t> off_; // compact layout: entry of S(N, first(N))
  Buffer<int> first_;        // compact layout: the first column of the row of N
  Buffer<double> row_scratch_; // with magnitudes: one row's sums and sums of |terms|
};

} // namespace srx::detail

#endif
