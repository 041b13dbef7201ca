// The C interface of the engine: the typed entries (a series description, size_t counts,
// caller storage, a status) and serix, the parameter block of the host over them.
#include <serix/serix.h>

#include <climits>
#include <cstdlib>

#include "detail/memory/buffer.h"
#include "detail/run/degree_sums.h"
#include "detail/series/nan_input.h"
#include "detail/series/request.h"

namespace {

using srx::detail::Batch;
using srx::detail::Request;
using srx::detail::Series;
using srx::detail::Status;

// A plain cast, so the two enums must keep equal numbers: a status added to one needs the same
// value in the other.
serix_status c_status(Status s) noexcept { return static_cast<serix_status>(s); }

// The engine's counts are ints; a larger count cannot describe tables the engine could index.
bool fits_int(std::size_t count) noexcept { return count <= static_cast<std::size_t>(INT_MAX); }

// Fills `out` only on ok; on failure the caller's Series stays as it was. The parameter arrays are
// not copied here: p and q keep pointing at the caller's storage, which must outlive the use of
// `out`.
Status series_of(const serix_series *in, Series &out) noexcept {
  if (in == nullptr) return Status::bad_argument;
  // Has to come before the casts below: with 64-bit size_t and 32-bit int, a count of 2^32 + 1
  // would narrow to 1 and pass for a valid one.
  if (!fits_int(in->np) || !fits_int(in->nq) || !fits_int(in->n)) return Status::too_large;
  Series s;
  s.max = in->max_degree;
  s.alpha = in->alpha;
  s.p = in->p;
  s.np = static_cast<int>(in->np);
  s.q = in->q;
  s.nq = static_cast<int>(in->nq);
  s.n = static_cast<int>(in->n);
  if (Status st = srx::detail::check_series(s); st != Status::ok) return st;
  out = s;
  return Status::ok;
}

// Checks run in a fixed order, series, then row count, then batch, so a call with several faults
// reports the first of these. `out` is set only once all have passed.
Status request_of(const serix_series *series, const double *x, const double *const *rows,
                  std::size_t nrows, Request &out) noexcept {
  Series s;
  if (Status st = series_of(series, s); st != Status::ok) return st;
  if (!fits_int(nrows)) return Status::too_large;
  Batch b;
  b.x = x;
  b.rows = rows;
  b.nrows = static_cast<int>(nrows);
  if (Status st = srx::detail::check_batch(b); st != Status::ok) return st;
  out = srx::detail::make_request(s, b);
  return Status::ok;
}

} // namespace

// The converted series is dropped; only the status of the checks is wanted.
extern "C" SERIX_LIBRARY_API serix_status serix_check_series(const serix_series *series) noexcept {
  Series s;
  return c_status(series_of(series, s));
}

extern "C" SERIX_LIBRARY_API serix_status serix_e(const serix_series *series, const double *x,
                                                  const double *const *rows, size_t nrows,
                                                  double *values) noexcept {
  Request r;
  if (Status st = request_of(series, x, rows, nrows, r); st != Status::ok) return c_status(st);
  // A null `values` is accepted when there are no rows, as nothing is to be stored.
  if (nrows > 0 && values == nullptr) return SERIX_BAD_ARGUMENT;
  return c_status(srx::detail::values(r, values));
}

extern "C" SERIX_LIBRARY_API serix_status serix_degree_sums_e(const serix_series *series,
                                                              const double *x,
                                                              const double *const *rows,
                                                              size_t nrows,
                                                              double *degree_sums) noexcept {
  Request r;
  if (Status st = request_of(series, x, rows, nrows, r); st != Status::ok) return c_status(st);
  if (nrows > 0 && degree_sums == nullptr) return SERIX_BAD_ARGUMENT;
  if (Status st = srx::detail::check_storage(r); st != Status::ok) return c_status(st);
  if (Status st = srx::detail::degree_sums(r, degree_sums); st != Status::ok) return c_status(st);
  // Runs last because it overwrites entries that degree_sums has just written. The width is one
  // entry per degree from 0 to max, so max = 3 gives 4 per row; the cast comes first so that the
  // addition is done in size_t.
  srx::detail::mark_nan_rows(r, degree_sums, static_cast<std::size_t>(r.max) + 1);
  return SERIX_OK;
}

extern "C" SERIX_LIBRARY_API serix_status serix_working_bytes(const serix_series *series,
                                                              size_t nrows,
                                                              size_t *bytes) noexcept {
  Series s;
  if (Status st = series_of(series, s); st != Status::ok) return c_status(st);
  if (bytes == nullptr) return SERIX_BAD_ARGUMENT;
  if (!fits_int(nrows)) return SERIX_TOO_LARGE;
  // Only the row count is set, with no x or rows, so check_batch is not called and the request
  // serves for sizing alone, not for evaluation.
  Batch b;
  b.nrows = static_cast<int>(nrows);
  const Request r = srx::detail::make_request(s, b);
  // The figure includes the accumulators of every row, which serix_e holds for the call.
  std::size_t working = 0;
  // The size goes to a local first, so `*bytes` is left untouched when the call fails.
  if (!srx::detail::working_bytes(r, working)) return SERIX_TOO_LARGE;
  *bytes = working;
  return SERIX_OK;
}

// The host gets a pointer and no status: every failure, from decoding to evaluation, comes back as
// null.
extern "C" SERIX_API double *serix(int /*nrhs*/, const double *const *Y, const double *const *prhs,
                                   const int *num_prhs, int ndeltaY) noexcept {
  Request r;
  if (srx::detail::decode_request(Y, prhs, num_prhs, ndeltaY, r) != Status::ok) return nullptr;
  // A call whose storage cannot exist is refused before anything is allocated.
  if (srx::detail::check_storage(r) != Status::ok) return nullptr;
  srx::detail::Buffer<double> res;
  if (!res.allocate(static_cast<std::size_t>(ndeltaY))) return nullptr;
  if (srx::detail::values(r, res.data()) != Status::ok) return nullptr;
  // Ownership passes to the caller here; on the earlier returns the buffer still belongs to `res`.
  return res.release();
}
