// The fast engine: the plan recorded once, then replayed over blocks of rows in the
// lane-major layout of block_args.h, as SIMD across the rows of a block. Every row undergoes
// exactly the reference engine's operations, so results agree with it to the last bit.
#ifndef SERIX_DETAIL_FAST_ENGINE_H
#define SERIX_DETAIL_FAST_ENGINE_H

#include <cstddef>
#include <cstdint>

#include "detail/buffer.h"
#include "detail/plan.h"
#include "detail/request.h"
#include "detail/x_side.h"

namespace srx::detail {

enum class Isa { automatic, scalar, sse2, avx2 };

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

// What a block evaluation records beside the accumulators: nothing, the check of every term
// product and accumulator (a row flag, range_capped), or that and the sums of |terms|.
enum class BlockChecks { none, flags, flags_and_magnitudes };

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
  // lanes = rows per block (0: choose_block_rows for `nrows_hint` rows).
  Status prepare(const Plan &plan, const XSide &xs, std::size_t lanes, Isa isa,
                 std::size_t nrows_hint, BlockChecks checks = BlockChecks::none) noexcept;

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
  void load_block(const double *const *rows, std::size_t count) noexcept;
  void replay() noexcept;

  const Plan *plan_ = nullptr;
  const XSide *xs_ = nullptr;
  std::size_t lanes_ = 0, jack_ = 0, power_ = 0, prefix_ = 0;
  Isa isa_ = Isa::scalar;
  BlockChecks checks_ = BlockChecks::none;
  Buffer<double> store_, row_scratch_;
  double *base_ = nullptr; // store_ from its first 64-byte boundary
};

struct FastOptions {
  std::size_t block_rows = 0; // 0: chosen by choose_block_rows
  Isa isa = Isa::automatic;
};

// Whole-call bytes known before the plan is recorded: the block for `lanes` rows (0: the block
// choose_block_rows picks for r's rows), the tables of x, the directory and the accumulators.
// False when the size arithmetic overflows.
bool fast_working_bytes(const Request &r, std::size_t lanes, std::size_t &bytes) noexcept;

// Same contract and same bits as reference_degree_sums.
Status fast_degree_sums(const Request &r, double *coef, const FastOptions &options = {}) noexcept;

} // namespace srx::detail

#endif
