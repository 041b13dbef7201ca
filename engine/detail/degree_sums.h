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

#include "detail/request.h"

namespace srx::detail {

// Storage the accumulators of a request need, in doubles; false if it does not fit a size_t.
bool accumulator_count(const Request &r, std::size_t &count) noexcept;

// Working storage of one evaluation by the reference engine, in bytes (accumulators excluded);
// false if the size arithmetic overflows.
bool reference_working_bytes(const Request &r, std::size_t &bytes) noexcept;

// Whole working storage of one call of degree_sums, in bytes: the accumulators, the directory
// and every table allocated before the traversal starts. (The fast engine's plan, whose size
// only the traversal finds, is held to what is left under the storage cap as it is recorded.)
// False if the size arithmetic overflows. This is the figure to report when a call is refused.
bool working_bytes(const Request &r, std::size_t &bytes) noexcept;

// The same for the reference engine.
bool reference_call_bytes(const Request &r, std::size_t &bytes) noexcept;

// The straightforward engine: one traversal, with the operations applied to the tables of x
// and of every row in turn. The oracle of any faster engine. coef must hold accumulator_count
// doubles; it is overwritten.
Status reference_degree_sums(const Request &r, double *coef) noexcept;

// As reference_degree_sums, plus flags[i] = the OR of RangeFlag for row i: the row's own
// events, the traversal's (poles, overflowed or underflowed coefficients and factors) and an
// underflowed prefactor. flags must hold r.nrows values; it is overwritten.
Status reference_checked_degree_sums(const Request &r, double *coef, std::uint8_t *flags) noexcept;

// Flags every row shares: the traversal's events and an underflowed (0 or subnormal) prefactor.
std::uint8_t prefactor_flags(double firstfac) noexcept;

// The engine used by serix: same bits as reference_degree_sums for every input.
Status degree_sums(const Request &r, double *coef) noexcept;

// res = coef[0] + 0, then coef[k] + res for k = 1 ... MAX.
inline double sum_by_degree(const double *coef, int max) noexcept {
  double res = 0.0;
  for (int k = 0; k <= max; ++k) res = coef[k] + res;
  return res;
}

} // namespace srx::detail

#endif
