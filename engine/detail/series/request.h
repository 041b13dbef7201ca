// One evaluation, split into what fixes the series and what it is evaluated at.
//
// The series (MAX, alpha, p, q, n) fixes the traversal, its plan and every coefficient; the
// batch (x and the rows of Y) is what the series is evaluated at. A plan is recorded from a
// Series alone and replayed for any Batch of the same n.
#ifndef SERIX_DETAIL_REQUEST_H
#define SERIX_DETAIL_REQUEST_H

#include <cstddef>
#include <span>

#include <serix/serix_plan.hpp>

namespace srx::detail {

using Status = srx::Status;

// MAX, alpha, p, q and n. Pointers are borrowed; every pointer whose count is positive is
// non-null once the series has been validated.
struct Series {
  int max = 0;          // truncation degree, 0 ... max_degree_limit
  double alpha = 0.0;   // Jack parameter, finite
  const double *p = nullptr;
  int np = 0;
  const double *q = nullptr;
  int nq = 0;
  int n = 0;            // number of variables, >= 1
};

// x (n values) and the rows of Y (each at least n values; only the first n are read).
struct Batch {
  const double *x = nullptr;
  const double *const *rows = nullptr;
  int nrows = 0;        // >= 0
};

// A whole evaluation: a series and a batch of it.
struct Request : Series, Batch {
  const Series &series() const noexcept { return *this; }
  const Batch &batch() const noexcept { return *this; }
};

inline Request make_request(const Series &s, const Batch &b) noexcept {
  Request r;
  static_cast<Series &>(r) = s;
  static_cast<Batch &>(r) = b;
  return r;
}

// A request from its parts (p and q as spans, which must outlive the request). Not checked: for
// callers that have already validated their arguments.
inline Request make_request(int max, double alpha, std::span<const double> p,
                            std::span<const double> q, const double *x, int n,
                            const double *const *rows = nullptr, std::size_t nrows = 0) noexcept {
  Series s;
  s.max = max;
  s.alpha = alpha;
  s.p = p.data();
  s.np = static_cast<int>(p.size());
  s.q = q.data();
  s.nq = static_cast<int>(q.size());
  s.n = n;
  Batch b;
  b.x = x;
  b.rows = rows;
  b.nrows = static_cast<int>(nrows);
  return make_request(s, b);
}

// The one check of a series: MAX in 0 ... max_degree_limit, a finite alpha, n >= 1, counts of
// p and q >= 0 with storage behind a positive count. bad_argument otherwise.
Status check_series(const Series &s) noexcept;

// The one check of a batch of a series with n variables: x present, nrows >= 0, the row array
// and every row present where rows are asked for.
Status check_batch(const Batch &b) noexcept;

// Decodes and checks the parameter block. Slot 0 is truncated toward zero (5.9 gives 5; -0.5
// gives 0); NaN, negative or larger than max_degree_limit is refused. Only counts 2, 3 and 4
// are read.
Status decode_request(const double *const *Y, const double *const *prhs, const int *num_prhs,
                      int ndeltaY, Request &out) noexcept;

// Truncation degree from the value of slot 0, or false when it is outside the data model.
bool truncation_degree(double value, int &max) noexcept;

} // namespace srx::detail

#endif
