/*
 * Turns a caller's raw pointer block into a validated Request, or refuses it with bad_argument.
 * decode_request converts the degree, borrows the arrays without copying, then checks the series
 * before the batch; the values inside p, q, x and the rows are not examined.
 */
#include "detail/series/request.h"

#include <cmath>

namespace srx::detail {

bool truncation_degree(double value, int &max) noexcept {
  // Both range comparisons below are false for NaN, so without this test it would reach the cast
  // to int, which is undefined.
  if (std::isnan(value)) return false;
  const double t = std::trunc(value);
  // Infinities survive trunc and stop here; -0.5 has become -0.0, which is not below zero and
  // passes.
  if (t < 0.0 || t > static_cast<double>(max_degree_limit)) return false;
  max = static_cast<int>(t);
  return true;
}

namespace {

// A list with values must have storage; a list with count 0 may be null.
bool list_readable(const double *values, int count) noexcept {
  return count >= 0 && (count == 0 || values != nullptr);
}

} // namespace

Status check_series(const Series &s) noexcept {
  if (!valid_max_degree(s.max) || !valid_alpha(s.alpha) || s.n < 1) return Status::bad_argument;
  if (!list_readable(s.p, s.np) || !list_readable(s.q, s.nq)) return Status::bad_argument;
  return Status::ok;
}

Status check_batch(const Batch &b) noexcept {
  // x is required even when nrows is 0, though rows may then be null.
  if (b.x == nullptr || b.nrows < 0 || (b.nrows > 0 && b.rows == nullptr))
    return Status::bad_argument;
  for (int i = 0; i < b.nrows; ++i)
    if (b.rows[i] == nullptr) return Status::bad_argument;
  return Status::ok;
}

Status decode_request(const double *const *Y, const double *const *prhs, const int *num_prhs,
                      int ndeltaY, Request &out) noexcept {
  if (prhs == nullptr || num_prhs == nullptr) return Status::bad_argument;
  if (prhs[0] == nullptr || prhs[1] == nullptr) return Status::bad_argument;
  // Filled locally, so out keeps its old contents on every failure.
  Request r;
  if (!truncation_degree(prhs[0][0], r.max)) return Status::bad_argument;
  r.alpha = prhs[1][0];
  r.p = prhs[2];
  r.np = num_prhs[2];
  r.q = prhs[3];
  r.nq = num_prhs[3];
  r.x = prhs[4];
  r.n = num_prhs[4];
  r.rows = Y;
  r.nrows = ndeltaY;
  if (Status s = check_series(r); s != Status::ok) return s;
  if (Status s = check_batch(r); s != Status::ok) return s;
  out = r;
  return Status::ok;
}

} // namespace srx::detail
