// Which engine evaluates a batch, and the values summed from the accumulators.
#include "detail/degree_sums.h"

#include "detail/buffer.h"
#include "detail/fast_engine.h"
#include "detail/storage_limit.h"

namespace srx::detail {

// Both engines give the same bits. For one or two rows the reference engine is cheaper, since
// it needs no plan (measured in bench/); every larger batch goes to the fast engine.
namespace {
bool uses_reference(const Request &r) noexcept { return r.nrows <= 2; }
} // namespace

Status degree_sums(const Request &r, double *coef) noexcept {
  return uses_reference(r) ? reference_degree_sums(r, coef) : fast_degree_sums(r, coef);
}

bool working_bytes(const Request &r, std::size_t &bytes) noexcept {
  return uses_reference(r) ? reference_call_bytes(r, bytes) : fast_working_bytes(r, 0, bytes);
}

Status check_storage(const Request &r) noexcept {
  std::size_t count = 0, bytes = 0;
  if (!accumulator_count(r, count) || !working_bytes(r, bytes) || !within_storage_cap(bytes))
    return Status::too_large;
  return Status::ok;
}

Status values(const Request &r, double *values) noexcept {
  // Sizes are checked before anything is allocated: a request whose tables cannot exist is
  // refused without touching memory.
  if (Status s = check_storage(r); s != Status::ok) return s;
  std::size_t count = 0;
  if (!accumulator_count(r, count)) return Status::too_large;
  Buffer<double> coef;
  if (!coef.allocate(count)) return Status::out_of_memory;
  if (Status s = degree_sums(r, coef.data()); s != Status::ok) return s;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(r.nrows); ++i)
    values[i] = sum_by_degree(coef.data() + i * stride, r.max);
  return Status::ok;
}

} // namespace srx::detail
