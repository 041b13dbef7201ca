// Which engine evaluates a batch, and the values summed from the accumulators.
#include "detail/run/degree_sums.h"

#include "detail/memory/buffer.h"
#include "detail/memory/row_sums.h"
#include "detail/run/evaluation_core.h"
#include "detail/run/fast_engine.h"
#include "detail/memory/storage_limit.h"
#include "detail/series/partition_directory.h"
#include "detail/series/nan_input.h"

namespace srx::detail {

namespace {
std::size_t result_bytes(const Request &r) noexcept {
  return static_cast<std::size_t>(r.nrows) * sizeof(double);
}

// The most a call of more than two rows could hold besides `held`: a whole plan's call, the
// plan (at twice its counted size, the room its recording is given) included; unknown (the
// largest size) for a series too large to be counted. False when a size cannot be counted.
bool most_wanted(const Request &r, const SeriesSizes &z, std::size_t lanes,
                 std::size_t &bytes) noexcept {
  std::size_t call = 0;
  if (!fast_working_bytes(r, z, lanes, call)) return false;
  const double plan = 2.0 * z.plan_bytes + 65536.0;
  bytes = static_cast<std::size_t>(-1);
  std::size_t sum = 0;
  if (z.counted && plan < static_cast<double>(MemoryBudget::never_refused_bytes) &&
      checked_add(call, static_cast<std::size_t>(plan), sum))
    bytes = sum;
  return true;
}
} // namespace

// The call is set up as a plan for exactly its rows would be (evaluation_core.h): one or two
// rows by the reference engine where it fits, else a recorded plan or a stream, whichever the
// rule picks (or the choice says) within what the budget leaves beside the accumulators and
// `held`. All ways give the same bits.
Status degree_sums(const Request &r, double *coef, const MemoryBudget &budget, std::size_t held,
                   const WayChoice &choice) noexcept {
  std::size_t acc = 0, fixed = 0, need = 0;
  if (!accumulator_count(r, acc) || !checked_mul(acc, sizeof(double), acc) ||
      !checked_add(acc, held, fixed))
    return Status::too_large;
  RowOutputs out;
  out.coef = coef;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  SeriesSetup setup;
  // One or two rows by the reference engine where its tables fit: no sizes, no plan.
  if (nrows <= 2 && !choice.blocks && choice.way == Way::automatic) {
    int w = 0;
    std::size_t ref = 0;
    if (!directory_size(r.max, r.n, w) || !reference_call_bytes(r, w, ref) ||
        !checked_add(ref, held, ref))
      return Status::too_large;
    const std::size_t figure = budget.bytes_for(ref);
    bool taken = false;
    if (figure < fixed || !reference_setup(r, w, nrows, figure - fixed, setup, taken))
      return Status::too_large;
    if (taken) return evaluate_rows(setup, r.x, r.rows, nrows, out, 1);
  }
  SeriesSizes z;
  if (!z.compute(r.max, r.n) || !most_wanted(r, z, choice.lanes, need)) return Status::too_large;
  if (!checked_add(need, held, need)) need = static_cast<std::size_t>(-1);
  const std::size_t figure = budget.bytes_for(need);
  if (figure < fixed) return Status::too_large;
  Plan plan;
  ExpectedCalls calls;
  calls.rows = nrows;
  calls.exact = true;
  calls.choice = choice;
  if (Status s = set_up_series(r, z, figure - fixed, calls, nullptr, plan, setup); s != Status::ok)
    return s;
  return evaluate_rows(setup, r.x, r.rows, nrows, out, 1);
}

Status degree_sums(const Request &r, double *coef) noexcept {
  const MemoryBudget budget;
  return degree_sums(r, coef, budget, 0);
}

Status fast_degree_sums(const Request &r, double *coef, const FastOptions &options) noexcept {
  const MemoryBudget default_budget;
  const WayChoice choice{options.way, true, options.block_rows, options.group_blocks, options.isa};
  return degree_sums(r, coef, options.budget != nullptr ? *options.budget : default_budget,
                     options.held_bytes, choice);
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
  Buffer<double> coef;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  if (Status s = allocate_by_degree(coef, nrows, r.max); s != Status::ok) return s;
  if (Status s = degree_sums(r, coef.data(), budget, result_bytes(r)); s != Status::ok) return s;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  for (std::size_t i = 0; i < nrows; ++i) values[i] = sum_by_degree(coef.data() + i * stride, r.max);
  mark_nan_rows(r, values);
  return Status::ok;
}

} // namespace srx::detail
