// The fast engine: the plan recorded once, then replayed over blocks of rows in the
// lane-major layout of block_args.h, as SIMD across the rows of a block. Every row undergoes
// exactly the reference engine's operations, so results agree with it to the last bit.
#ifndef SERIX_DETAIL_FAST_ENGINE_H
#define SERIX_DETAIL_FAST_ENGINE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "detail/plan/block_layout.h"
#include "detail/memory/buffer.h"
#include "detail/plan/plan.h"
#include "detail/series/request.h"
#include "detail/plan/series_sizes.h"
#include "detail/memory/storage_limit.h"
#include "detail/plan/x_side.h"

namespace srx::detail {

struct StreamShape;

enum class Isa { automatic, scalar, sse2, avx2 };

// Lanes of the widest kernel (AVX2, four doubles): block widths are multiples of it where they
// can be, and a block that does not fit is narrowed by halves down to it, then to one lane.
inline constexpr std::size_t vector_width = 4;

// The working storage of a block is kept within this many bytes whatever the number of rows
// (unless a single row needs more).
inline constexpr std::size_t block_budget_bytes = std::size_t{64} << 20;

// Doubles one lane of a block needs: Jack table, power table, prefixes, prodx*prody, chain
// factor and accumulators. False on overflow.
bool doubles_per_lane(int n, int max, int w, std::size_t &count) noexcept;

// Rows per block for nrows rows: a preferred width found by measurement, never more than the
// rows need (rounded up to the vector width) and always within block_budget_bytes, a multiple
// of the vector width when at least that. At least 1; 0 when the size arithmetic overflows.
std::size_t choose_block_rows(int n, int max, int w, std::size_t nrows) noexcept;

// The instruction set a block of `lanes` lanes is replayed with: the requested one if the
// processor has it and it divides the lanes, else the widest one that does.
Isa resolve_isa(Isa requested, std::size_t lanes) noexcept;

// Replays a block with the kernel of an instruction set that resolve_isa chose.
void replay_block(Isa isa, const BlockArgs &a) noexcept;

// Receives each row of a block evaluation with BlockChecks::flags_and_magnitudes: row index
// (counted in the call, from `first`), its MAX+1 accumulators and magnitudes, and its flags.
struct RowConsumer {
  void (*row)(void *context, std::size_t i, const double *coef, const double *abs,
              std::uint8_t flags) noexcept;
  void *context;
};

// Evaluates rows of Y against a plan and the x side, block after block, reusing one block's
// storage. Not shared between threads: each thread has its own.
class BlockEvaluator {
public:
  // lanes = rows per block (0: choose_block_rows for `nrows_hint` rows). cancel (may be null):
  // with a flag, a block's replay is taken in pieces of steps, the flag read between them, and
  // a set flag ends the replay early (the block's outputs are then no result). The pieces
  // give the bits of one replay: the kernel's state between steps lives in the block.
  Status prepare(const Plan &plan, const XSide &xs, std::size_t lanes, Isa isa,
                 std::size_t nrows_hint, BlockChecks checks = BlockChecks::none,
                 const std::atomic<bool> *cancel = nullptr) noexcept;

  // Rows rows[first .. first+count-1]. Writes, for each row i of them, its MAX+1 accumulators
  // to coef + i*(MAX+1) (if coef is not null), its value to values[i] (if not null), and
  // with checks its row flag (range_capped or 0) to flags[i] (if not null); with magnitudes
  // hands every row to `consumer` (if not null).
  void evaluate(const double *const *rows, std::size_t first, std::size_t count, double *coef,
                double *values, std::uint8_t *flags = nullptr,
                const RowConsumer *consumer = nullptr) noexcept;

  std::size_t lanes() const noexcept { return lanes_; }
  Isa isa() const noexcept { return isa_; }

private:
  void replay() noexcept;

  const Plan *plan_ = nullptr;
  const XSide *xs_ = nullptr;
  const std::atomic<bool> *cancel_ = nullptr;
  std::size_t lanes_ = 0;
  Isa isa_ = Isa::scalar;
  BlockStore store_;
  Buffer<double> row_scratch_;
};

// The ways of evaluating a batch: a whole-call plan replayed block after block, or the
// traversal re-run for each group of rows with its operations replayed segment by segment
// (streamed_engine.h), in the compact or the full table layout. All give the same bits.
enum class Way { automatic, plan, streamed, streamed_full };

// Without a whole-call plan, the traversal is re-run for each group of rows, and each
// segment of operations takes every block of its group through it, so a streamed row costs
// more than a replayed one (1.3 to 1.8 times at MAX 30 to 40, bench/README.md). A plan is
// therefore recorded unless it is both larger than comfortable_group_bytes and larger than
// the tables of the rows it would serve: then the rows are streamed, by choice in groups of
// at most comfortable_group_bytes. (And always when the plan does not fit the budget.)
inline constexpr std::size_t comfortable_group_bytes = std::size_t{96} << 20;

// Whole-call bytes known before the plan is recorded: the block for `lanes` rows (0: the block
// choose_block_rows picks for r's rows), the tables of x, the directory and the accumulators.
// False when the size arithmetic overflows.
bool fast_working_bytes(const Request &r, std::size_t lanes, std::size_t &bytes) noexcept;
// The same from the series' sizes, which hold the directory size and the unpruned entries.
bool fast_working_bytes(const Request &r, const SeriesSizes &z, std::size_t lanes,
                        std::size_t &bytes) noexcept;

// The shape of a streamed evaluation of nrows rows in blocks of `lanes` rows whose storage, with
// `held` bytes besides, stays within `room` bytes: as many blocks per group as fit, no more than
// the rows need. False when not even one block fits.
bool fit_stream(const SeriesSizes &sizes, std::size_t lanes, std::size_t nrows, std::size_t held,
                std::size_t room, bool full_layout, StreamShape &shape,
                BlockChecks checks = BlockChecks::none) noexcept;

// The least storage any way needs for r (its rows counted, with `held` bytes besides): the
// figure to report when a call is refused.
bool smallest_call_bytes(const Request &r, std::size_t held, std::size_t &bytes) noexcept;

// Whether nrows rows (one thread's share) in blocks of `lanes` are better streamed, in groups
// of at most comfortable_group_bytes within `room`, than replayed from a recorded plan (see
// above); the shape of such groups in `shape`.
bool stream_by_choice(const SeriesSizes &sizes, std::size_t lanes, std::size_t nrows,
                      std::size_t held, std::size_t room, StreamShape &shape) noexcept;

} // namespace srx::detail

#endif
