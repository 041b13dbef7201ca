// Which engine evaluates a batch, and the values summed from the accumulators.
#include "detail/run/degree_sums.h"

#include "detail/memory/buffer.h"
#include "detail/run/fast_engine.h"
#include "detail/memory/storage_limit.h"
#include "detail/series/nan_input.h"

namespace srx::detail {

// All ways give the same bits. For one or two rows the reference engine is cheaper, since it
// needs no plan and no blocks (measured in bench/), when it fits the budget; every other call
// goes to the fast engine, which picks a way that fits.
namespace {
std::size_t result_bytes(const Request &r) noexcept {
  return static_cast<std::size_t>(r.nrows) * sizeof(double);
}
} // namespace

Status degree_sums(const Request &r, double *coef, const MemoryBudget &budget,
                   std::size_t held) noexcept {
  if (r.nrows <= 2) {
    std::size_t bytes = 0;
    if (!reference_call_bytes(r, bytes)) return Status::too_large;
    if (checked_add(bytes, held, bytes) && budget.allows(bytes))
      return reference_degree_sums(r, coef);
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

Status check_storage(const Request &r, const MemoryBudget &budget) noexcept {
  std::size_t count = 0, bytes = 0;
  if (!accumulator_count(r, count) || !working_bytes(r, bytes) || !budget.allows(bytes))
    return Status::too_large;
  return Status::ok;
}

Status check_storage(const Request &r) noexcept {
  const MemoryBudget budget;
  return check_storage(r, budget);
}

Status values(const Request &r, double *values) noexcept {
  // Sizes are checked before anything is allocated: a request whose smallest way of evaluating
  // exceeds the budget (SERIX_MEMORY, or half the available memory) is refused without
  // touching memory.
  const MemoryBudget budget;
  if (Status s = check_storage(r, budget); s != Status::ok) return s;
  std::size_t count = 0;
  if (!accumulator_count(r, count)) return Status::too_large;
  Buffer<double> coef;
  if (!coef.allocate(count)) return Status::out_of_memory;
  if (Status s = degree_sums(r, coef.data(), budget, result_bytes(r)); s != Status::ok) return s;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(r.nrows); ++i)
    values[i] = sum_by_degree(coef.data() + i * stride, r.max);
  mark_nan_rows(r, values);
  return Status::ok;
}

} // namespace srx::detail
