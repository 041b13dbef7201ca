// The parameter block decoded into one validated request.
#ifndef SERIX_DETAIL_REQUEST_H
#define SERIX_DETAIL_REQUEST_H

#include <cstddef>
#include <span>

#include <serix/serix_plan.hpp>

namespace srx::detail {

// One evaluation: MAX, alpha, p, q, x and the rows of Y. All pointers are borrowed; every
// pointer whose count is positive is non-null, and each row holds at least n values.
struct Request {
  int max = 0;          // truncation degree, >= 0
  double alpha = 0.0;   // Jack parameter
  const double *p = nullptr;
  int np = 0;
  const double *q = nullptr;
  int nq = 0;
  const double *x = nullptr;
  int n = 0;            // number of variables, >= 1
  const double *const *rows = nullptr;
  int nrows = 0;        // ndeltaY, >= 0
};

// A request from its parts (p and q as spans, which must outlive the request). Not checked: for
// callers that have already validated their arguments.
inline Request make_request(int max, double alpha, std::span<const double> p,
                            std::span<const double> q, const double *x, int n,
                            const double *const *rows = nullptr, std::size_t nrows = 0) noexcept {
  Request r;
  r.max = max;
  r.alpha = alpha;
  r.p = p.data();
  r.np = static_cast<int>(p.size());
  r.q = q.data();
  r.nq = static_cast<int>(q.size());
  r.x = x;
  r.n = n;
  r.rows = rows;
  r.nrows = static_cast<int>(nrows);
  return r;
}

using Status = srx::Status;

// Decodes and checks the parameter block. Slot 0 is truncated toward zero (5.9 gives 5; -0.5
// gives 0); NaN, negative or larger than an int is refused. Only counts 2, 3 and 4 are read.
Status decode_request(const double *const *Y, const double *const *prhs, const int *num_prhs,
                      int ndeltaY, Request &out) noexcept;

// Truncation degree from the value of slot 0, or false when it is outside the data model.
bool truncation_degree(double value, int &max) noexcept;

} // namespace srx::detail

#endif
