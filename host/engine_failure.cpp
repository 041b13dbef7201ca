#include "engine_failure.h"

#include <climits>
#include <cstdio>

#include "detail/degree_sums.h"
#include "detail/request.h"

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
  std::snprintf(out, size,
                "the engine could not obtain its working storage of about %.3g GiB "
                "(MAX = %d, %d eigenvalues, %d rows of Y)",
                bytes / (1024.0 * 1024.0 * 1024.0), r.max, r.n, r.nrows);
}

} // namespace srx::host
