#include "detail/holonomic/derivatives.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "detail/memory/buffer.h"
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
  std::size_t count = 0;
  if (!checked_mul(stride, nrows, count)) return Status::too_large;
  if (!x.allocate(n) || !coef.allocate(count == 0 ? 1 : count) ||
      (magnitudes != nullptr && !abs_sums.allocate(count == 0 ? 1 : count)))
    return Status::out_of_memory;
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

// The relative gradient of row i at scale t_j from the degree sums c_d (d = 0 .. K) of the
// series at x with the gradient seeded: V(t) = sum_d t^d c_d, and with y = t x
//     dV/dy_k = (1/t) d/dx_k V(t) = sum_{d >= 1} t^(d-1) dc_d/dx_k,
// which holds at t = 0 too (only d = 1 is left). Each sum in increasing degree.
template <int N>
void relative_gradient_of(const GradientJet<N> *c, int K, double t, bool with_prefactor,
                          double *out) noexcept {
  Scaled value(c[0].value()), g[N], power(1.0); // power = t^(d-1)
  for (int d = 1; d <= K; ++d) {
    for (int k = 0; k < N; ++k) g[k] = power * c[d].derivative(k) + g[k];
    power = power * Scaled(t);
    value = power * c[d].value() + value;
  }
  // d log(e^(-2 sum y)) / dy_k = -2, exactly.
  for (int k = 0; k < N; ++k)
    out[k] = value.is_zero() ? std::nan("") : (g[k] / value).to_double() - (with_prefactor ? 2.0 : 0.0);
}

template <int N>
Status relative_gradient_rows(const Request &r, WithPrefactor with, const double *scales, int nt,
                              const int *degrees, double *out) noexcept {
  using T = GradientJet<N>;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  std::size_t count = 0;
  if (!checked_mul(stride, nrows, count)) return Status::too_large;
  Buffer<T> x, coef;
  if (!x.allocate(N) || !coef.allocate(count == 0 ? 1 : count)) return Status::out_of_memory;
  for (int k = 0; k < N; ++k) x[static_cast<std::size_t>(k)] = T::seed(r.x[k], k);
  int pole = INT_MAX;
  if (const Status s = seeded_degree_sums<T>(r, x.data(), coef.data(), nullptr, pole);
      s != Status::ok)
    return s;
  for (std::size_t i = 0; i < nrows; ++i)
    for (int j = 0; j < nt; ++j) {
      const std::size_t at = i * static_cast<std::size_t>(nt) + static_cast<std::size_t>(j);
      const int K = degrees[at];
      double *o = out + at * N;
      if (K < 0 || K > r.max || pole <= K) {
        for (int k = 0; k < N; ++k) o[k] = std::nan("");
        continue;
      }
      relative_gradient_of<N>(coef.data() + i * stride, K, scales != nullptr ? scales[j] : 1.0,
                              with == WithPrefactor::yes, o);
    }
  return Status::ok;
}

template <int... N>
Status dispatch_relative(std::integer_sequence<int, N...>, const Request &r, WithPrefactor with,
                         const double *scales, int nt, const int *degrees, double *out) noexcept {
  Status s = Status::bad_argument;
  ((r.n == N + 1 ? (s = relative_gradient_rows<N + 1>(r, with, scales, nt, degrees, out), true)
                 : false) ||
   ...);
  return s;
}

template <int... M>
Status dispatch_mixed(std::integer_sequence<int, M...>, const Request &r, WithPrefactor with,
                      double *out, DerivativeBounds *bounds, const double *weight) noexcept {
  Status s = Status::bad_argument;
  ((r.n == M + 1 ? (s = mixed_rows<M + 1>(r, with, out, bounds, weight), true) : false) || ...);
  return s;
}

template <int... N>
Status dispatch_gradient(std::integer_sequence<int, N...>, const Request &r, WithPrefactor with,
                         double *out) noexcept {
  Status s = Status::bad_argument;
  ((r.n == N + 1 ? (s = gradient_rows<N + 1>(r, with, out), true) : false) || ...);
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

Status relative_gradient(const Request &r, WithPrefactor prefactor, const double *scales,
                         int nt, const int *degrees, double *gradient) noexcept {
  if (r.n < 1 || r.n > max_gradient_variables || nt < 1) return Status::bad_argument;
  if (const Status s = check_series(r); s != Status::ok) return s;
  if (const Status s = check_batch(r); s != Status::ok) return s;
  return dispatch_relative(std::make_integer_sequence<int, max_gradient_variables>{}, r,
                           prefactor, scales, nt, degrees, gradient);
}

} // namespace srx::detail
