// The exported engine: decode the parameter block, evaluate the per-degree accumulators of
// every row, and sum each row's accumulators in increasing degree.
#include <serix/serix.h>

#include <cstdlib>

#include "detail/buffer.h"
#include "detail/degree_sums.h"
#include "detail/fast_engine.h"
#include "detail/request.h"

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

} // namespace srx::detail

extern "C" SERIX_API double *serix(int /*nrhs*/, const double *const *Y, const double *const *prhs,
                                   const int *num_prhs, int ndeltaY) noexcept {
  using namespace srx::detail;
  Request r;
  if (decode_request(Y, prhs, num_prhs, ndeltaY, r) != Status::ok) return nullptr;
  // Sizes are checked before anything is allocated: a request whose tables cannot exist is
  // refused without touching memory.
  std::size_t count = 0, bytes = 0;
  if (!accumulator_count(r, count) || !working_bytes(r, bytes)) return nullptr;
  Buffer<double> coef, res;
  if (!coef.allocate(count) || !res.allocate(static_cast<std::size_t>(ndeltaY))) return nullptr;
  if (degree_sums(r, coef.data()) != Status::ok) return nullptr;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(ndeltaY); ++i)
    res[i] = sum_by_degree(coef.data() + i * stride, r.max);
  return res.release();
}
