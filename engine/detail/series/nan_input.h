// Input that is not a number has no series value. A NaN among the parameters p, q or the
// eigenvalues x enters every term of every row, a NaN among the first n entries of a row of Y
// every term of that row (the degree-0 term excepted, which is why skipping NaN terms would
// leave a plausible but meaningless finite value). Such rows are NaN in every output: value,
// every degree sum, and every field of the extended value; they carry no range flag, since
// nothing left the double range.
#ifndef SERIX_DETAIL_NAN_INPUT_H
#define SERIX_DETAIL_NAN_INPUT_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <serix/serix_plan.hpp>

#include "detail/series/request.h"

namespace srx::detail {

inline bool any_nan(const double *v, int count) noexcept {
  for (int k = 0; k < count; ++k)
    if (std::isnan(v[k])) return true;
  return false;
}

// A NaN in p, q or x: no row has a value.
inline bool shared_input_nan(const Series &s, const double *x) noexcept {
  return (s.np > 0 && any_nan(s.p, s.np)) || (s.nq > 0 && any_nan(s.q, s.nq)) ||
         any_nan(x, s.n);
}

// Calls f(i) for every row i < nrows without a value (a NaN among its n eigenvalues, or one
// in the shared input); one pass over the inputs.
template <class F>
void for_each_nan_row(const Series &s, const double *x, const double *const *rows,
                      std::size_t nrows, F &&f) noexcept {
  const bool shared = shared_input_nan(s, x);
  for (std::size_t i = 0; i < nrows; ++i)
    if (shared || any_nan(rows[i], s.n)) f(i);
}

// out[i] = NaN for the rows without a value; each of the `stride` entries of a row when the
// outputs are per-degree sums.
inline void mark_nan_rows(const Series &s, const double *x, const double *const *rows,
                          std::size_t nrows, double *out, std::size_t stride = 1) noexcept {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for_each_nan_row(s, x, rows, nrows, [&](std::size_t i) {
    for (std::size_t k = 0; k < stride; ++k) out[i * stride + k] = nan;
  });
}
inline void mark_nan_rows(const Request &r, double *out, std::size_t stride = 1) noexcept {
  mark_nan_rows(r, r.x, r.rows, static_cast<std::size_t>(r.nrows), out, stride);
}

// A row without a value has no range flag.
inline void clear_nan_row_flags(const Series &s, const double *x, const double *const *rows,
                                std::size_t nrows, std::uint8_t *flags) noexcept {
  for_each_nan_row(s, x, rows, nrows, [&](std::size_t i) { flags[i] = 0; });
}

// An extended value without a value: NaN in every field, not converged.
inline void mark_nan_rows(const Request &r, ExtendedValue *out) noexcept {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for_each_nan_row(r, r.x, r.rows, static_cast<std::size_t>(r.nrows), [&](std::size_t i) {
    out[i].value = out[i].log_abs = out[i].sign = out[i].error = out[i].log_error = nan;
    out[i].converged = false;
    out[i].rounding_limited = false;
  });
}

} // namespace srx::detail

#endif
