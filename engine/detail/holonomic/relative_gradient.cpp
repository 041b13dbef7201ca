// The relative gradient d log|V| / dx of the series (derivatives.h): the degree sums with the
// gradient seeded in double where they stay in range (dual_degree_sums.h), over Dual<N, Scaled>
// for the rows and points that leave it, summed to each entry's degree.
#include "detail/holonomic/derivatives.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <utility>

#include "detail/holonomic/dual_degree_sums.h"
#include "detail/memory/buffer.h"
#include "detail/memory/row_sums.h"
#include "detail/numbers/jet.h"
#include "detail/numbers/scaled.h"
#include "detail/series/partition_directory.h"
#include "detail/series/seeded_series.h"
#include "detail/series/table_sets.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

namespace {

// The gradient is carried with an unbounded exponent (Scaled components) where the double
// pass cannot carry it: the derivatives of a value near the edge of the double range may lie
// beyond it, and the relative gradient of a value far outside it is still a moderate number.
template <int N> using GradientJet = Dual<N, Scaled>;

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

// Every entry of one row from its degree sums c[0 .. max] (NaN for a degree outside
// 0 .. max, or at or past the pole).
template <int N>
void row_gradients(const GradientJet<N> *c, int max, int pole, WithPrefactor with,
                   const double *scales, int nt, const int *degrees, double *out) noexcept {
  for (int j = 0; j < nt; ++j) {
    const int K = degrees[j];
    double *o = out + static_cast<std::size_t>(j) * N;
    if (K < 0 || K > max || pole <= K) {
      for (int k = 0; k < N; ++k) o[k] = std::nan("");
      continue;
    }
    relative_gradient_of<N>(c, K, scales != nullptr ? scales[j] : 1.0, with == WithPrefactor::yes,
                            o);
  }
}

// Whether no entry of a row has a degree to differentiate (NaN input, no value).
bool no_entry(int max, int nt, const int *degrees) noexcept {
  for (int j = 0; j < nt; ++j)
    if (degrees[j] >= 0 && degrees[j] <= max) return false;
  return true;
}

// The relative gradients of every row of r over Dual<N, Scaled> throughout.
template <int N>
Status scaled_relative_gradient_rows(const Request &r, WithPrefactor with, const double *scales,
                                     int nt, const int *degrees, double *out) noexcept {
  using T = GradientJet<N>;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  Buffer<T> x, coef;
  if (!x.allocate(N)) return Status::out_of_memory;
  if (Status s = allocate_by_degree(coef, nrows, r.max); s != Status::ok) return s;
  for (int k = 0; k < N; ++k) x[static_cast<std::size_t>(k)] = T::seed(r.x[k], k);
  int pole = INT_MAX;
  if (const Status s = seeded_degree_sums<T>(r, x.data(), coef.data(), nullptr, pole);
      s != Status::ok)
    return s;
  const std::size_t per_row = static_cast<std::size_t>(nt);
  for (std::size_t i = 0; i < nrows; ++i)
    row_gradients<N>(coef.data() + i * stride, r.max, pole, with, scales, nt,
                     degrees + i * per_row, out + i * per_row * N);
  return Status::ok;
}

// The degree sums of one pair from the double pass, in the Scaled components the entries are
// summed in (exact).
template <int N>
void widen(const Dual<N, double> *c, std::size_t stride, GradientJet<N> *wide) noexcept {
  for (std::size_t k = 0; k < stride; ++k) wide[k] = GradientJet<N>(c[k]);
}

// The relative gradients of every row of r: the degree sums in double where they stay in range
// (dual_degree_sums.h: the same bits as the Scaled evaluation there), the rows that leave it
// one by one over Dual<N, Scaled>. A row with no entry to differentiate is NaN throughout.
template <int N>
Status double_first_rows(const Request &r, WithPrefactor with, const double *scales, int nt,
                         const int *degrees, double *out) noexcept {
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  const std::size_t per_row = static_cast<std::size_t>(nt);
  Buffer<Dual<N, double>> coef;
  Buffer<GradientJet<N>> wide;
  Buffer<bool> clean;
  if (Status s = allocate_by_degree(coef, nrows, r.max); s != Status::ok) return s;
  if (!wide.allocate(stride) || !clean.allocate(nrows + 1)) return Status::out_of_memory;
  const double *xs[1] = {r.x};
  if (const Status s = dual_degree_sums<N>(r, xs, 1, r.rows, r.nrows, coef.data(), clean.data());
      s != Status::ok)
    return s;
  std::size_t unclean = 0;
  for (std::size_t i = 0; i < nrows; ++i)
    if (!clean[i] && !no_entry(r.max, nt, degrees + i * per_row)) ++unclean;
  if (unclean == nrows) return scaled_relative_gradient_rows<N>(r, with, scales, nt, degrees, out);
  for (std::size_t i = 0; i < nrows; ++i) {
    const int *d = degrees + i * per_row;
    double *o = out + i * per_row * N;
    if (clean[i] || no_entry(r.max, nt, d)) {
      widen<N>(coef.data() + i * stride, stride, wide.data());
      row_gradients<N>(wide.data(), r.max, INT_MAX, with, scales, nt, d, o);
      continue;
    }
    Request one = r;
    one.rows = r.rows + i;
    one.nrows = 1;
    if (const Status s = scaled_relative_gradient_rows<N>(one, with, scales, nt, d, o);
        s != Status::ok)
      return s;
  }
  return Status::ok;
}

// The most points one double pass takes, and the most storage their dual tables may take.
inline constexpr int points_per_pass = 16;
inline constexpr std::size_t pass_table_bytes = std::size_t{32} << 20;

// The dual tables of one point of the series s, in bytes (0 when their size overflows).
template <int N> std::size_t point_table_bytes(const Series &s) noexcept {
  int w = 0;
  TableShape shape;
  std::size_t values = 0, bytes = 0;
  if (!directory_size(s.max, s.n, w) || !shape.compute(s.n, s.max, w) ||
      !values_per_variable_set(shape, values) ||
      !checked_mul(values, sizeof(Dual<N, double>), bytes))
    return 0;
  return bytes;
}

// The relative gradients of the points at[0 .. count-1] (indices into xs, degrees and out) in one
// double pass to their largest degree; a point that leaves the range alone over Dual<N, Scaled>
// to its own degree.
template <int N>
Status points_pass(const Series &s, const double *const *xs, const int *at, int count,
                   const double *row, WithPrefactor with, const int *degrees,
                   double *out) noexcept {
  const double *rows[1] = {row};
  Series group = s;
  group.max = 0;
  for (int i = 0; i < count; ++i) group.max = std::max(group.max, degrees[at[i]]);
  const std::size_t stride = static_cast<std::size_t>(group.max) + 1;
  const std::size_t points = static_cast<std::size_t>(count);
  Buffer<const double *> x;
  Buffer<Dual<N, double>> coef;
  Buffer<GradientJet<N>> wide;
  Buffer<bool> clean;
  if (!x.allocate(points)) return Status::out_of_memory;
  if (const Status st = allocate_by_degree(coef, points, group.max); st != Status::ok) return st;
  if (!wide.allocate(stride) || !clean.allocate(points)) return Status::out_of_memory;
  for (std::size_t i = 0; i < points; ++i) x[i] = xs[at[i]];
  if (const Status st = dual_degree_sums<N>(group, x.data(), count, rows, 1, coef.data(),
                                            clean.data());
      st != Status::ok)
    return st;
  for (std::size_t i = 0; i < points; ++i) {
    const int *d = degrees + at[i];
    double *o = out + static_cast<std::size_t>(at[i]) * N;
    if (clean[i] || no_entry(group.max, 1, d)) {
      widen<N>(coef.data() + i * stride, stride, wide.data());
      row_gradients<N>(wide.data(), group.max, INT_MAX, with, nullptr, 1, d, o);
      continue;
    }
    Request one = make_request(s, Batch{x[i], rows, 1});
    one.max = *d;
    if (const Status st = scaled_relative_gradient_rows<N>(one, with, nullptr, 1, d, o);
        st != Status::ok)
      return st;
  }
  return Status::ok;
}

// The relative gradients at every point xs[i] against the one row: the points in increasing
// degree, taken in passes of up to points_per_pass whose dual tables stay within
// pass_table_bytes (a point's series goes to its degree: a point of far higher degree does not
// widen the tables of the others). Points without a value are left out of the passes.
template <int N>
Status double_first_points(const Series &s, const double *const *xs, int nx,
                           const double *row, WithPrefactor with, const int *degrees,
                           double *out) noexcept {
  Buffer<int> order;
  if (!order.allocate(static_cast<std::size_t>(nx) + 1)) return Status::out_of_memory;
  int valued = 0;
  for (int i = 0; i < nx; ++i) {
    if (degrees[i] >= 0) {
      order[static_cast<std::size_t>(valued++)] = i;
      continue;
    }
    for (int k = 0; k < N; ++k) out[static_cast<std::size_t>(i) * N + k] = std::nan("");
  }
  int *const first = order.data();
  std::stable_sort(first, first + valued, [&](int a, int b) { return degrees[a] < degrees[b]; });
  for (int begin = 0; begin < valued;) {
    int end = begin + 1;
    while (end < valued && end - begin < points_per_pass) {
      Series widest = s;
      widest.max = degrees[first[end]];
      const std::size_t bytes = point_table_bytes<N>(widest);
      if (bytes == 0 || bytes > pass_table_bytes / static_cast<std::size_t>(end - begin + 1))
        break;
      ++end;
    }
    if (const Status st = points_pass<N>(s, xs, first + begin, end - begin, row, with, degrees, out);
        st != Status::ok)
      return st;
    begin = end;
  }
  return Status::ok;
}

// The most eigenvalues the double pass is compiled for; more take the Scaled evaluation alone.
// Each count is an instance of the pass of its own: the Windows build, whose Ox module must stay
// small, has none (its gradients take the Scaled evaluation throughout).
#if defined(_WIN32)
inline constexpr int double_pass_variables = 0;
#else
inline constexpr int double_pass_variables = max_gradient_variables;
#endif

template <int N>
Status relative_gradient_rows(const Request &r, WithPrefactor with, const double *scales, int nt,
                              const int *degrees, double *out) noexcept {
  if constexpr (N <= double_pass_variables)
    return double_first_rows<N>(r, with, scales, nt, degrees, out);
  else
    return scaled_relative_gradient_rows<N>(r, with, scales, nt, degrees, out);
}

template <int N>
Status relative_gradient_points(const Series &s, const double *const *xs, int nx,
                                const double *row, WithPrefactor with, const int *degrees,
                                double *out) noexcept {
  if constexpr (N <= double_pass_variables) {
    return double_first_points<N>(s, xs, nx, row, with, degrees, out);
  } else {
    const double *rows[1] = {row};
    for (int i = 0; i < nx; ++i) {
      double *o = out + static_cast<std::size_t>(i) * N;
      if (degrees[i] < 0) {
        for (int k = 0; k < N; ++k) o[k] = std::nan("");
        continue;
      }
      Request one = make_request(s, Batch{xs[i], rows, 1});
      one.max = degrees[i];
      if (const Status st = scaled_relative_gradient_rows<N>(one, with, nullptr, 1, degrees + i, o);
          st != Status::ok)
        return st;
    }
    return Status::ok;
  }
}

template <int... N>
Status dispatch_points(std::integer_sequence<int, N...>, const Series &s, const double *const *xs,
                       int nx, const double *row, WithPrefactor with, const int *degrees,
                       double *out) noexcept {
  Status st = Status::bad_argument;
  // The fold stops at the instance for s.n; its own value (whether one matched) is not needed.
  static_cast<void>(
      ((s.n == N + 1
            ? (st = relative_gradient_points<N + 1>(s, xs, nx, row, with, degrees, out), true)
            : false) ||
       ...));
  return st;
}

template <int... N>
Status dispatch_relative(std::integer_sequence<int, N...>, const Request &r, WithPrefactor with,
                         const double *scales, int nt, const int *degrees, double *out) noexcept {
  Status s = Status::bad_argument;
  static_cast<void>(
      ((r.n == N + 1 ? (s = relative_gradient_rows<N + 1>(r, with, scales, nt, degrees, out), true)
                     : false) ||
       ...));
  return s;
}

} // namespace

Status relative_gradient(const Request &r, WithPrefactor prefactor, const double *scales,
                         int nt, const int *degrees, double *gradient) noexcept {
  if (r.n < 1 || r.n > max_gradient_variables || nt < 1) return Status::bad_argument;
  if (const Status s = check_series(r); s != Status::ok) return s;
  if (const Status s = check_batch(r); s != Status::ok) return s;
  return dispatch_relative(std::make_integer_sequence<int, max_gradient_variables>{}, r,
                           prefactor, scales, nt, degrees, gradient);
}

Status relative_gradient_points(const Series &s, const double *const *xs, int nx,
                                const double *row, WithPrefactor prefactor, const int *degrees,
                                double *gradient) noexcept {
  if (s.n < 1 || s.n > max_gradient_variables || nx < 0 || row == nullptr ||
      (nx > 0 && (xs == nullptr || degrees == nullptr || gradient == nullptr)))
    return Status::bad_argument;
  if (const Status st = check_series(s); st != Status::ok) return st;
  for (int i = 0; i < nx; ++i)
    if (xs[i] == nullptr || degrees[i] > s.max) return Status::bad_argument;
  return dispatch_points(std::make_integer_sequence<int, max_gradient_variables>{}, s, xs, nx,
                         row, prefactor, degrees, gradient);
}

} // namespace srx::detail
