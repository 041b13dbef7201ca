#include "detail/holonomic/derivatives.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "detail/memory/buffer.h"
#include "detail/memory/row_sums.h"
#include "detail/numbers/jet.h"
#include "detail/numbers/prefactor.h"
#include "detail/numbers/scaled.h"
#include "detail/range/extended.h"
#include "detail/series/seeded_series.h"

namespace srx::detail {

namespace {

// The degree sums of every row at x seeded with its derivatives, summed over the degrees in
// increasing order as the engine sums them; sums[i] is row i's series, last_two[i] the
// component-wise magnitude of its last two degree sums and, when not null, magnitudes[i] that
// of all its terms. Rows at a pole are NaN.
template <class T>
Status seeded_rows(const Request &r, T *sums, T *last_two, T *magnitudes = nullptr) noexcept {
  const std::size_t n = static_cast<std::size_t>(r.n);
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  Buffer<T> x, coef, abs_sums;
  if (!x.allocate(n)) return Status::out_of_memory;
  if (Status s = allocate_by_degree(coef, nrows, r.max); s != Status::ok) return s;
  if (magnitudes != nullptr)
    if (Status s = allocate_by_degree(abs_sums, nrows, r.max); s != Status::ok) return s;
  for (std::size_t k = 0; k < n; ++k) x[k] = T::seed(r.x[k], static_cast<int>(k));
  int pole = INT_MAX;
  if (const Status s = seeded_degree_sums<T>(r, x.data(), coef.data(),
                                             magnitudes != nullptr ? abs_sums.data() : nullptr,
                                             pole);
      s != Status::ok)
    return s;
  for (std::size_t i = 0; i < nrows; ++i) {
    const T *c = coef.data() + i * stride;
    T sum(0.0);
    for (std::size_t k = 0; k < stride; ++k) sum = c[k] + sum;
    if (pole <= r.max) sum = T(std::nan(""));
    sums[i] = sum;
    T tail = abs(c[stride - 1]);
    if (stride >= 2) tail = abs(c[stride - 2]) + tail;
    last_two[i] = tail;
    if (magnitudes != nullptr) {
      const T *a = abs_sums.data() + i * stride;
      T m(0.0);
      for (std::size_t k = 0; k < stride; ++k) m = a[k] + m;
      magnitudes[i] = m;
    }
  }
  return Status::ok;
}

// e^(-2 sum (x + e)) = e^(-2 sum x) prod_k (1 - 2 e_k): the prefactor with its derivatives,
// exact in the algebra up to the rounding of its value.
template <class T> T seeded_prefactor(const Request &r) noexcept {
  T p;
  if constexpr (std::is_constructible_v<T, Scaled> && !std::is_same_v<T, double>)
    p = T(scaled_prefactor(r.x, r.n));
  else
    p = T(prefactor(r.x, r.n));
  for (int k = 0; k < r.n; ++k) p = p * (T(1.0) - T::seed(0.0, k) - T::seed(0.0, k));
  return p;
}

template <int M>
Status mixed_rows(const Request &r, WithPrefactor with, double *out, DerivativeBounds *bounds,
                  const double *weight) noexcept {
  using T = SubsetJet<M>;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  Buffer<T> sums, last_two, magnitudes;
  if (!sums.allocate(nrows + 1) || !last_two.allocate(nrows + 1) ||
      !magnitudes.allocate(nrows + 1))
    return Status::out_of_memory;
  if (const Status s = seeded_rows<T>(r, sums.data(), last_two.data(), magnitudes.data());
      s != Status::ok)
    return s;
  const T p = with == WithPrefactor::yes ? seeded_prefactor<T>(r) : T(1.0);
  const T p_abs = abs(p);
  for (std::size_t i = 0; i < nrows; ++i) {
    const T v = sums[i] * p;
    const T t = last_two[i] * p_abs;
    const T a = magnitudes[i] * p_abs;
    DerivativeBounds b;
    for (unsigned s = 0; s < T::size; ++s) {
      out[i * T::size + s] = v[s];
      const double w = weight != nullptr ? std::fabs(weight[s]) : 1.0;
      b.tail = std::fmax(b.tail, w * t[s]);
      b.magnitude = std::fmax(b.magnitude, w * a[s]);
    }
    if (bounds != nullptr) bounds[i] = b;
  }
  return Status::ok;
}

// The gradient is carried with an unbounded exponent (Scaled components): the derivatives of a
// value near the edge of the double range may lie beyond it, and the relative gradient of a
// value far outside it is still a moderate number.
template <int N> using GradientJet = Dual<N, Scaled>;

template <int N>
Status gradient_rows(const Request &r, WithPrefactor with, double *out) noexcept {
  using T = GradientJet<N>;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  Buffer<T> sums, last_two;
  if (!sums.allocate(nrows + 1) || !last_two.allocate(nrows + 1)) return Status::out_of_memory;
  if (const Status s = seeded_rows<T>(r, sums.data(), last_two.data()); s != Status::ok) return s;
  const T p = with == WithPrefactor::yes ? seeded_prefactor<T>(r) : T(1.0);
  for (std::size_t i = 0; i < nrows; ++i) {
    const T v = sums[i] * p;
    double *o = out + i * (N + 1);
    o[0] = v.value().to_double();
    for (int k = 0; k < N; ++k) o[1 + k] = v.derivative(k).to_double();
  }
  return Status::ok;
}

template <int... M>
Status dispatch_mixed(std::integer_sequence<int, M...>, const Request &r, WithPrefactor with,
                      double *out, DerivativeBounds *bounds, const double *weight) noexcept {
  Status s = Status::bad_argument;
  // The fold stops at the instance for r.n; its own value (whether one matched) is not needed.
  static_cast<void>(
      ((r.n == M + 1 ? (s = mixed_rows<M + 1>(r, with, out, bounds, weight), true) : false) ||
       ...));
  return s;
}

template <int... N>
Status dispatch_gradient(std::integer_sequence<int, N...>, const Request &r, WithPrefactor with,
                         double *out) noexcept {
  Status s = Status::bad_argument;
  static_cast<void>(
      ((r.n == N + 1 ? (s = gradient_rows<N + 1>(r, with, out), true) : false) || ...));
  return s;
}

} // namespace

Status mixed_derivatives(const Request &r, WithPrefactor prefactor, double *out,
                         DerivativeBounds *bounds, const double *weight) noexcept {
  if (r.n < 1 || r.n > max_mixed_variables) return Status::bad_argument;
  if (const Status s = check_series(r); s != Status::ok) return s;
  if (const Status s = check_batch(r); s != Status::ok) return s;
  return dispatch_mixed(std::make_integer_sequence<int, max_mixed_variables>{}, r, prefactor,
                        out, bounds, weight);
}

Status value_and_gradient(const Request &r, WithPrefactor prefactor, double *out) noexcept {
  if (r.n < 1 || r.n > max_gradient_variables) return Status::bad_argument;
  if (const Status s = check_series(r); s != Status::ok) return s;
  if (const Status s = check_batch(r); s != Status::ok) return s;
  return dispatch_gradient(std::make_integer_sequence<int, max_gradient_variables>{}, r,
                           prefactor, out);
}

} // namespace srx::detail
