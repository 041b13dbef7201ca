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

#include "detail/reference_engine.h"
#include "detail/request.h"

namespace srx::detail {

// Whole working storage of one call of degree_sums, in bytes: the accumulators, the directory
// and every table allocated before the traversal starts. (The fast engine's plan, whose size
// only the traversal finds, is held to what is left under the storage cap as it is recorded.)
// False if the size arithmetic overflows. This is the figure to report when a call is refused.
bool working_bytes(const Request &r, std::size_t &bytes) noexcept;

// The engine used by serix: same bits as reference_degree_sums for every input, from the
// engine that is cheaper for the batch.
Status degree_sums(const Request &r, double *coef) noexcept;

// too_large when the accumulators or the working storage of a call overflow the size
// arithmetic or exceed the storage cap; checked before anything is allocated.
Status check_storage(const Request &r) noexcept;

// values[i] = sum_by_degree of row i's accumulators, for a validated request; the
// accumulators are held for the call. The values of serix.
Status values(const Request &r, double *values) noexcept;

// res = coef[0] + 0, then coef[k] + res for k = 1 ... MAX.
using srx::sum_by_degree;

} // namespace srx::detail

#endif
