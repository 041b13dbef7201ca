// The relative gradients of extended values (serix_extended.hpp): the series is evaluated once
// more with every eigenvalue x_k seeded as x_k + e_k, its degree sums summed to each entry's
// own degree (detail/holonomic/derivatives.h).
#include <serix/serix_extended.hpp>

#include <climits>
#include <cmath>
#include <cstddef>

#include "detail/holonomic/derivatives.h"
#include "detail/memory/buffer.h"
#include "detail/series/definition.h"
#include "detail/series/request.h"

namespace srx {

namespace {

// The limit that series_of checks against and the limit of the derivative code must be the same
// number, so changing just one of them stops the build.
static_assert(max_gradient_eigenvalues == detail::max_gradient_variables);

// The definition's series, checked, within the eigenvalue count the gradients allow.
Status series_of(const SeriesDefinition &s, detail::Series &series) noexcept {
  // The definition's own error comes first, and s.n is compared with the gradient limit only once
  // the definition has passed.
  if (const Status st = detail::series_of_definition(s, series); st != Status::ok) return st;
  return s.n > max_gradient_eigenvalues ? Status::bad_argument : Status::ok;
}

// The degrees of the entries, and the largest of them (0 when none has a value).
Status degrees_of(const ExtendedValue *values, std::size_t count, detail::Buffer<int> &degree,
                  int &largest) noexcept {
  // An empty call still gets one element: pfq_gradient comes here with nx == 0, and a failed
  // allocation then has the single meaning of no memory.
  if (!degree.allocate(count == 0 ? 1 : count)) return Status::out_of_memory;
  largest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Only value and degree of an entry are read. A NaN value is marked -1, which can never raise
    // the maximum: degrees 12, (NaN), 30 give 12, -1, 30 and largest = 30.
    degree[i] = std::isnan(values[i].value) ? -1 : values[i].degree;
    if (degree[i] > largest) largest = degree[i];
  }
  return Status::ok;
}

// The relative gradient of `count` entries (nrows rows times nt scales) of the series at x
// against the rows, summed to each entry's degree.
Status gradient_of(detail::Series series, const double *x, const double *const *rows,
                   std::size_t nrows, const double *scales, std::size_t nt,
                   detail::WithPrefactor prefactor, const ExtendedValue *values,
                   double *gradient) noexcept {
  // Both counts are narrowed to int below, so they are checked first. With a 32-bit int and a
  // 64-bit size_t this also keeps the product nrows * nt, at most (2^31 - 1)^2, from wrapping.
  if (nrows > static_cast<std::size_t>(INT_MAX) || nt > static_cast<std::size_t>(INT_MAX))
    return Status::too_large;
  detail::Buffer<int> degree;
  // The largest degree replaces the definition's maximum in series.max, so the sum is set up for
  // what the entries need. series is passed by value, so the caller's copy keeps its own maximum.
  if (const Status st = degrees_of(values, nrows * nt, degree, series.max); st != Status::ok)
    return st;
  // The request is made from series, so this has to come after degrees_of has set series.max; made
  // earlier, it would carry the definition's maximum.
  const detail::Request r =
      detail::make_request(series, detail::Batch{x, rows, static_cast<int>(nrows)});
  return detail::relative_gradient(r, prefactor, scales, static_cast<int>(nt), degree.data(),
                                   gradient);
}

} // namespace

// Takes the one-scale route through gradient_of, with one entry of values per row. The values
// should belong to this same series, x and rows, since their degrees decide where each sum ends.
Status evaluate_extended_gradient(const SeriesDefinition &s, const double *x,
                                  const double *const *rows, std::size_t nrows,
                                  const ExtendedValue *values, double *gradient) noexcept {
  detail::Series series;
  if (const Status st = series_of(s, series); st != Status::ok) return st;
  // x is required even for an empty call, while the other pointers may be null when nrows is 0.
  if (x == nullptr || (nrows > 0 && (rows == nullptr || values == nullptr || gradient == nullptr)))
    return Status::bad_argument;
  for (std::size_t i = 0; i < nrows; ++i)
    if (rows[i] == nullptr) return Status::bad_argument;
  // Comes after the checks, so an empty call with a bad definition or a null x still reports its
  // error; gradient is not touched.
  if (nrows == 0) return Status::ok;
  // There is no scale array here: null together with nt = 1 makes nrows * 1 entries.
  return gradient_of(series, x, rows, nrows, nullptr, 1, detail::WithPrefactor::yes, values,
                     gradient);
}

Status evaluate_extended_curve_gradient(const SeriesDefinition &s, const double *x,
                                        const double *const *rows, std::size_t nrows,
                                        const double *scale, std::size_t nt,
                                        const ExtendedValue *values, double *gradient) noexcept {
  detail::Series series;
  if (const Status st = series_of(s, series); st != Status::ok) return st;
  if (x == nullptr || (nrows > 0 && nt > 0 &&
                       (rows == nullptr || scale == nullptr || values == nullptr || gradient == nullptr)))
    return Status::bad_argument;
  for (std::size_t i = 0; i < nrows; ++i)
    if (rows[i] == nullptr) return Status::bad_argument;
  for (std::size_t j = 0; j < nt; ++j)
    if (!(scale[j] >= 0.0) || !std::isfinite(scale[j])) return Status::bad_argument;
  if (nrows == 0 || nt == 0) return Status::ok;
  return gradient_of(series, x, rows, nrows, scale, nt, detail::WithPrefactor::yes, values,
                     gradient);
}

// Each xs[i] is a point of its own with n eigenvalues, so the points go to
// relative_gradient_points rather than through gradient_of, and the INT_MAX check and the degree
// step are repeated here.
Status pfq_gradient(const SeriesDefinition &s, const double *const *xs, std::size_t nx,
                    const ExtendedValue *values, double *gradient) noexcept {
  detail::Series series;
  if (const Status st = series_of(s, series); st != Status::ok) return st;
  if (nx > 0 && (xs == nullptr || values == nullptr || gradient == nullptr))
    return Status::bad_argument;
  for (std::size_t i = 0; i < nx; ++i)
    if (xs[i] == nullptr) return Status::bad_argument;
  // pFq(X) is the two-argument series at (X, 1_n) without the prefactor: C_k(1_n) cancels.
  detail::Buffer<double> ones;
  // Only a pointer to this buffer is handed on, so it has to live until the gradient call has
  // returned.
  if (!ones.allocate(static_cast<std::size_t>(s.n))) return Status::out_of_memory;
  for (int m = 0; m < s.n; ++m) ones[static_cast<std::size_t>(m)] = 1.0;
  if (nx > static_cast<std::size_t>(INT_MAX)) return Status::too_large;
  detail::Buffer<int> degree;
  // As in gradient_of, the largest degree becomes series.max and must be set before series is
  // handed on; here series is already a local.
  if (const Status st = degrees_of(values, nx, degree, series.max); st != Status::ok) return st;
  return detail::relative_gradient_points(series, xs, static_cast<int>(nx), ones.data(),
                                          detail::WithPrefactor::no, degree.data(), gradient);
}

Status pfq_curve_gradient(const SeriesDefinition &s, const double *x, const double *scale,
                          std::size_t nt, const ExtendedValue *values, double *gradient) noexcept {
  detail::Series series;
  if (const Status st = series_of(s, series); st != Status::ok) return st;
  if (x == nullptr || (nt > 0 && (scale == nullptr || values == nullptr || gradient == nullptr)))
    return Status::bad_argument;
  // The negated comparison also refuses NaN, for which scale[j] >= 0.0 is false; infinity passes
  // it and is caught by isfinite. A scale of 0 is accepted.
  for (std::size_t j = 0; j < nt; ++j)
    if (!(scale[j] >= 0.0) || !std::isfinite(scale[j])) return Status::bad_argument;
  if (nt == 0) return Status::ok;
  detail::Buffer<double> ones;
  if (!ones.allocate(static_cast<std::size_t>(s.n))) return Status::out_of_memory;
  for (int m = 0; m < s.n; ++m) ones[static_cast<std::size_t>(m)] = 1.0;
  // The vector of ones serves as the only row, so a curve of nt scales has 1 * nt entries. row
  // points into ones, which outlives the call.
  const double *row[1] = {ones.data()};
  return gradient_of(series, x, row, 1, scale, nt, detail::WithPrefactor::no, values, gradient);
}

} // namespace srx
