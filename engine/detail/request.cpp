#include "detail/request.h"

#include <climits>
#include <cmath>

namespace srx::detail {

bool truncation_degree(double value, int &max) noexcept {
  if (std::isnan(value)) return false;
  const double t = std::trunc(value);
  // The directory sizes its scratch with MAX + 2 entries, so leave room for that sum.
  if (t < 0.0 || t > static_cast<double>(INT_MAX - 2)) return false;
  max = static_cast<int>(t);
  return true;
}

namespace {

// A slot with values must have storage; a slot with count 0 may be null.
bool slot_readable(const double *values, int count) noexcept {
  return count >= 0 && (count == 0 || values != nullptr);
}

} // namespace

Status decode_request(const double *const *Y, const double *const *prhs, const int *num_prhs,
                      int ndeltaY, Request &out) noexcept {
  if (prhs == nullptr || num_prhs == nullptr) return Status::bad_argument;
  if (prhs[0] == nullptr || prhs[1] == nullptr) return Status::bad_argument;
  Request r;
  if (!truncation_degree(prhs[0][0], r.max)) return Status::bad_argument;
  r.alpha = prhs[1][0];
  r.p = prhs[2];
  r.np = num_prhs[2];
  r.q = prhs[3];
  r.nq = num_prhs[3];
  r.x = prhs[4];
  r.n = num_prhs[4];
  if (!slot_readable(r.p, r.np) || !slot_readable(r.q, r.nq)) return Status::bad_argument;
  if (r.n < 1 || r.x == nullptr) return Status::bad_argument;
  if (ndeltaY < 0 || (ndeltaY > 0 && Y == nullptr)) return Status::bad_argument;
  for (int i = 0; i < ndeltaY; ++i)
    if (Y[i] == nullptr) return Status::bad_argument;
  r.rows = Y;
  r.nrows = ndeltaY;
  out = r;
  return Status::ok;
}

} // namespace srx::detail
