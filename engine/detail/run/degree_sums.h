// The engine's internal entry: the per-degree accumulators of every row.
//
// coef[i*(MAX+1) + k], k = 0 ... MAX, is the sum of the terms of degree |kappa| = k for row i,
// the prefactor included (coef[i*(MAX+1)] is the prefactor itself), with the caps at 1e308 and
// the NaN skips applied where the recurrences put them. The value of row i is
//     sum_by_degree(coef + i*(MAX+1), MAX),
// the accumulators added in increasing degree starting from 0.
#ifndef SERIX_DETAIL_DEGREE_SUMS_H
#define SERIX_DETAIL_DEGREE_SUMS_H

#include <cstddef>
#include <cstdint>

#include "detail/run/evaluation_core.h"
#include "detail/run/fast_engine.h"
#include "detail/run/reference_engine.h"
#include "detail/series/request.h"
#include "detail/memory/storage_limit.h"

namespace srx::detail {

// The least working storage one call of serix needs, in bytes, by the smallest of its ways of
// evaluating: accumulators, results, tables, and for the fast engine's stream one block, one
// segment and the directory (a whole-call plan is only recorded where the budget leaves room
// for it). False if the size arithmetic overflows. This is the figure to report when a call
// is refused.
bool working_bytes(const Request &r, std::size_t &bytes) noexcept;

// The engine used by serix: same bits as reference_degree_sums for every input, by the way the
// evaluation core's rule picks for exactly these rows (evaluation_core.h), or the way chosen,
// within what the budget leaves beside the accumulators and `held` bytes the caller holds
// besides. The second form takes the default budget (SERIX_MEMORY, or half the available
// memory).
Status degree_sums(const Request &r, double *coef, const MemoryBudget &budget, std::size_t held,
                   const WayChoice &choice = {}) noexcept;
Status degree_sums(const Request &r, double *coef) noexcept;

// The degree sums by the block engine (a recorded plan or a stream, never the reference
// engine), a way, a block width, an instruction set or a group size chosen on purpose where
// given: what the measurements and tests of one way call.
struct FastOptions {
  std::size_t block_rows = 0;   // 0: chosen by choose_block_rows
  Isa isa = Isa::automatic;
  Way way = Way::automatic;
  std::size_t group_blocks = 0; // blocks per group of a streamed evaluation (0: by the budget)
  const MemoryBudget *budget = nullptr; // null: the default budget of a call
  std::size_t held_bytes = 0;   // what the caller holds for the call besides (accumulators, results)
};
Status fast_degree_sums(const Request &r, double *coef, const FastOptions &options = {}) noexcept;

// too_large when the accumulators or the least working storage of a call overflow the size
// arithmetic or exceed the budget; checked before anything is allocated.
Status check_storage(const Request &r, const MemoryBudget &budget) noexcept;
Status check_storage(const Request &r) noexcept;

// values[i] = sum_by_degree of row i's accumulators, for a validated request; the
// accumulators are held for the call. The values of serix.
Status values(const Request &r, double *values) noexcept;

// res = coef[0] + 0, then coef[k] + res for k = 1 ... MAX.
using srx::sum_by_degree;

} // namespace srx::detail

#endif
