// Which engine evaluates a batch, and the values summed from the accumulators.
#include "detail/run/degree_sums.h"

#include "detail/memory/buffer.h"
#include "detail/run/evaluation_core.h"
#include "detail/run/fast_engine.h"
#include "detail/memory/storage_limit.h"
#include "detail/series/nan_input.h"

namespace srx::detail {

namespace {
std::size_t result_bytes(const Request &r) noexcept {
  return static_cast<std::size_t>(r.nrows) * sizeof(double);
}

// The most a call could hold besides `held`: a whole plan's call, the plan (at twice its
// counted size, the room its recording is given) included, or the reference engine's for its
// rows; unknown (the largest size) for a series too large to be counted. False when a size
// cannot be counted (its small tables refused).
bool most_wanted(const Request &r, const SeriesSizes &z, std::size_t &bytes) noexcept {
  std::size_t call = 0, ref = 0;
  if (!fast_working_bytes(r, 0, call) || (r.nrows <= 2 && !reference_call_bytes(r, ref)))
    return false;
  const double plan = 2.0 * z.plan_bytes + 65536.0;
  bytes = static_cast<std::size_t>(-1);
  if (z.counted && plan < static_cast<double>(MemoryBudget::never_refused_bytes) &&
      checked_add(call, static_cast<std::size_t>(plan), bytes) && ref > bytes)
    bytes = ref;
  return true;
}
} // namespace

// The call is set up as a plan for exactly its rows would be (evaluation_core.h): one or two
// rows by the reference engine where it fits, else a recorded plan or a stream, whichever the
// rule picks within what the budget leaves beside the accumulators and `held`. All ways give
// the same bits.
Status degree_sums(const Request &r, double *coef, const MemoryBudget &budget,
                   std::size_t held) noexcept {
  std::size_t acc = 0, fixed = 0, need = 0;
  if (!accumulator_count(r, acc) || !checked_mul(acc, sizeof(double), acc) ||
      !checked_add(acc, held, fixed))
    return Status::too_large;
  SeriesSizes z;
  if (!z.compute(r.max, r.n)) return Status::too_large;
  if (!most_wanted(r, z, need)) return Status::too_large;
  if (!checked_add(need, held, need)) need = static_cast<std::size_t>(-1);
  const std::size_t figure = budget.bytes_for(need);
  if (figure < fixed) return Status::too_large;
  Plan plan;
  SeriesSetup setup;
  ExpectedCalls calls;
  calls.rows = static_cast<std::size_t>(r.nrows);
  calls.exact = true;
  if (Status s = set_up_series(r, z, figure - fixed, calls, nullptr, plan, setup); s != Status::ok)
    return s;
  RowOutputs out;
  out.coef = coef;
  return evaluate_rows(setup, r.x, r.rows, static_cast<std::size_t>(r.nrows), out, 1);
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
