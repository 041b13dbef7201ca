// The exported engine: decode the parameter block, evaluate the per-degree accumulators of
// every row, and sum each row's accumulators in increasing degree.
#include <serix/serix.h>

#include <cstdlib>

#include "detail/buffer.h"
#include "detail/degree_sums.h"
#include "detail/fast_engine.h"
#include "detail/request.h"
#include "detail/storage_limit.h"

namespace srx::detail {

// All ways give the same bits. For one or two rows the reference engine is cheaper, since it
// needs no plan and no blocks (measured in bench/), when it fits the budget; every other call
// goes to the fast engine, which picks a way that fits.
namespace {
bool fits_reference(std::size_t bytes, const MemoryBudget &budget, std::size_t held) noexcept {
  return checked_add(bytes, held, bytes) && budget.allows(bytes);
}

std::size_t result_bytes(const Request &r) noexcept {
  return static_cast<std::size_t>(r.nrows) * sizeof(double);
}
} // namespace

Status degree_sums(const Request &r, double *coef, const MemoryBudget &budget,
                   std::size_t held) noexcept {
  if (r.nrows <= 2) {
    std::size_t bytes = 0;
    if (!reference_call_bytes(r, bytes)) return Status::too_large;
    if (fits_reference(bytes, budget, held)) return reference_degree_sums(r, coef);
  }
  FastOptions options;
  options.budget = &budget;
  options.held_bytes = held;
  return fast_degree_sums(r, coef, options);
}

Status degree_sums(const Request &r, double *coef) noexcept {
  const MemoryBudget budget;
  return degree_sums(r, coef, budget, 0);
}

bool working_bytes(const Request &r, std::size_t &bytes) noexcept {
  return smallest_call_bytes(r, result_bytes(r), bytes);
}

} // namespace srx::detail

extern "C" SERIX_API double *serix(int /*nrhs*/, const double *const *Y, const double *const *prhs,
                                   const int *num_prhs, int ndeltaY) noexcept {
  using namespace srx::detail;
  Request r;
  if (decode_request(Y, prhs, num_prhs, ndeltaY, r) != Status::ok) return nullptr;
  // Sizes are checked before anything is allocated: a request whose smallest way of evaluating
  // exceeds the budget (SERIX_MEMORY, or half the available memory) is refused without
  // touching memory.
  const MemoryBudget budget;
  std::size_t count = 0, bytes = 0;
  if (!accumulator_count(r, count) || !working_bytes(r, bytes) || !budget.allows(bytes))
    return nullptr;
  Buffer<double> coef, res;
  if (!coef.allocate(count) || !res.allocate(static_cast<std::size_t>(ndeltaY))) return nullptr;
  if (degree_sums(r, coef.data(), budget, result_bytes(r)) != Status::ok) return nullptr;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(ndeltaY); ++i)
    res[i] = sum_by_degree(coef.data() + i * stride, r.max);
  return res.release();
}
