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

#include "detail/request.h"
#include "detail/storage_limit.h"

namespace srx::detail {

// Storage the accumulators of a request need, in doubles; false if it does not fit a size_t.
bool accumulator_count(const Request &r, std::size_t &count) noexcept;

// Working storage of one evaluation by the reference engine, in bytes (accumulators excluded);
// false if the size arithmetic overflows.
bool reference_working_bytes(const Request &r, std::size_t &bytes) noexcept;

// The least working storage one call of serix needs, in bytes, by the smallest of its ways of
// evaluating: accumulators, results, tables, and for the fast engine's stream one block, one
// segment and the directory (a whole-call plan is only recorded where the budget leaves room
// for it). False if the size arithmetic overflows. This is the figure to report when a call
// is refused.
bool working_bytes(const Request &r, std::size_t &bytes) noexcept;

// The same for the reference engine.
bool reference_call_bytes(const Request &r, std::size_t &bytes) noexcept;

// The straightforward engine: one traversal, with the operations applied to the tables of x
// and of every row in turn. The oracle of any faster engine. coef must hold accumulator_count
// doubles; it is overwritten.
Status reference_degree_sums(const Request &r, double *coef) noexcept;

// The engine used by serix: same bits as reference_degree_sums for every input, within the
// budget (the default one: SERIX_MEMORY, or half the available memory), with `held` bytes
// the caller holds besides the accumulators.
Status degree_sums(const Request &r, double *coef, const MemoryBudget &budget,
                   std::size_t held) noexcept;
Status degree_sums(const Request &r, double *coef) noexcept;

// res = coef[0] + 0, then coef[k] + res for k = 1 ... MAX.
inline double sum_by_degree(const double *coef, int max) noexcept {
  double res = 0.0;
  for (int k = 0; k <= max; ++k) res = coef[k] + res;
  return res;
}

} // namespace srx::detail

#endif
