#include "engine_failure.h"

#include <climits>
#include <cstdio>

#include "detail/degree_sums.h"
#include "detail/request.h"
#include "detail/storage_limit.h"

namespace srx::host {

namespace {

// Bytes of one engine call: its working storage and the result.
bool storage_bytes(const detail::Request &r, double &bytes) noexcept {
  std::size_t working = 0;
  if (!detail::working_bytes(r, working)) return false;
  bytes = static_cast<double>(working) + static_cast<double>(r.nrows) * sizeof(double);
  return true;
}

} // namespace

void describe_engine_failure(const double *const *Y, const double *const *prhs,
                             const int *num_prhs, int ndeltaY, char *out,
                             std::size_t size) noexcept {
  detail::Request r;
  if (detail::decode_request(Y, prhs, num_prhs, ndeltaY, r) != detail::Status::ok) {
    int max = 0;
    if (!detail::truncation_degree(prhs[0][0], max))
      std::snprintf(out, size, "MAX = %.17g is outside 0 ... %d", prhs[0][0], INT_MAX - 2);
    else
      std::snprintf(out, size, "the engine refused the arguments");
    return;
  }
  double bytes = 0;
  if (!storage_bytes(r, bytes)) {
    std::snprintf(out, size,
                  "the working storage for MAX = %d with %d eigenvalues and %d rows of Y is "
                  "too large to be addressed",
                  r.max, r.n, r.nrows);
    return;
  }
  // The smallest way the engine has; when even that exceeds the budget (SERIX_MEMORY, or half
  // the available memory), the budget is named too.
  constexpr double gib = 1024.0 * 1024.0 * 1024.0;
  const double budget = static_cast<double>(detail::MemoryBudget().bytes());
  if (bytes > budget)
    std::snprintf(out, size,
                  "the engine could not obtain its working storage of about %.3g GiB "
                  "(MAX = %d, %d eigenvalues, %d rows of Y): more than its budget of %.3g GiB "
                  "(SERIX_MEMORY, or half the available memory)",
                  bytes / gib, r.max, r.n, r.nrows, budget / gib);
  else
    std::snprintf(out, size,
                  "the engine could not obtain its working storage of about %.3g GiB "
                  "(MAX = %d, %d eigenvalues, %d rows of Y)",
                  bytes / gib, r.max, r.n, r.nrows);
}

} // namespace srx::host
