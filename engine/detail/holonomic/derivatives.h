// The series with its derivatives with respect to the eigenvalues x: the mixed derivatives
// d_S F for every subset S of the variables (the starting vector of the holonomic method) and
// the gradient, both carried through the generic recurrences by the number types of
// numbers/jet.h.
#ifndef SERIX_DETAIL_HOLONOMIC_DERIVATIVES_H
#define SERIX_DETAIL_HOLONOMIC_DERIVATIVES_H

#include "detail/series/request.h"

namespace srx::detail {

// The most variables the mixed derivatives are carried for (2^n components a quantity).
inline constexpr int max_mixed_variables = 10;
// The most variables the gradient is carried for.
inline constexpr int max_gradient_variables = 16;

// Whether the prefactor e^(-2 sum x) is part of the function differentiated.
enum class WithPrefactor { no, yes };

// What bounds the error of a row's derivatives, each the largest over the components S.
struct DerivativeBounds {
  double tail = 0.0;      // the magnitude of the last two degree sums: the truncation's size
  double magnitude = 0.0; // the sum of the terms' magnitudes: rounding is a few units of it
};

// For every row i of r: out[i 2^n + S] = d_S V_i, V_i the truncated series at x against row i
// (times the prefactor when asked), S a bitmask of the variables (bit k for x_{k+1}).
// bounds[i], when bounds is not null, receives the row's DerivativeBounds, of the components
// times weight[S] when weight is not null (2^n weights). bad_argument for n outside
// 1 .. max_mixed_variables; the statuses of the series otherwise (a pole makes the row NaN).
Status mixed_derivatives(const Request &r, WithPrefactor prefactor, double *out,
                         DerivativeBounds *bounds, const double *weight = nullptr) noexcept;

// For every row i: out[i (n+1)] = V_i and out[i (n+1) + 1 + k] = d V_i / d x_{k+1}.
// bad_argument for n outside 1 .. max_gradient_variables.
Status value_and_gradient(const Request &r, WithPrefactor prefactor, double *out) noexcept;

// The gradient relative to the value, d log|V| / dy_k = (dV/dy_k) / V, of the truncated
// series at y = t_j x for every row i and scale t_j (t_0 = 1 and nt = 1 when scales is null),
// V summed over the degrees 0 .. degrees[i nt + j]: gradient[(i nt + j) n + k]. One series
// with the gradient seeded, carried with an unbounded exponent, serves every scale
// (V(t x) = sum_d t^d c_d(x)); r.max must be at least every degree. NaN for a degree outside
// 0 .. r.max (no value to differentiate), at a pole and where V is 0. bad_argument for n
// outside 1 .. max_gradient_variables.
Status relative_gradient(const Request &r, WithPrefactor prefactor, const double *scales,
                         int nt, const int *degrees, double *gradient) noexcept;

// The relative gradient d log|V_i| / dx_ik at every point xs[i] (n values) against the one row
// (pFq at X_i is the series against the row of ones without the prefactor), V_i summed over the
// degrees 0 .. degrees[i]: gradient[i n + k]. NaN for a degree below 0, at a pole and where V_i
// is 0. bad_argument for a degree above s.max, n outside 1 .. max_gradient_variables.
Status relative_gradient_points(const Series &s, const double *const *xs, int nx,
                                const double *row, WithPrefactor prefactor, const int *degrees,
                                double *gradient) noexcept;

} // namespace srx::detail

#endif
