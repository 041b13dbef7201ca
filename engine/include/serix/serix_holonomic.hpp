// 1F1(a; c; X) of one matrix argument far past the reach of the series, by the holonomic
// gradient method: the function and all its mixed derivatives d_S F (2^m of them) satisfy a
// first-order linear system along any ray X(t) = t X, integrated from a point near 0 where
// the series is cheap to the point wanted, at a cost that barely depends on how far it is.
// One integration gives the whole curve t -> 1F1(a; c; t X) at any set of scales t.
//
// X is given by its eigenvalues x_1 .. x_m (1 <= m <= 8 after dropping zeros), all of one
// sign: for positive X the function itself is integrated, for negative X Kummer's relation
// 1F1(a; c; X) = etr(X) 1F1(c - a; c; -X) turns it into the positive form. An eigenvalue 0
// contributes nothing (the Jack functions of the series do not depend on a zero variable)
// and is dropped. Eigenvalues that coincide (within 1e-5 relative) are spread symmetrically
// by delta, and the values at four delta (F is even in delta) extrapolated to delta = 0; the
// extrapolation's own error is part of the estimate.
//
// For C++ programs that link the static engine library. Nothing here throws.
#ifndef SERIX_SERIX_HOLONOMIC_HPP
#define SERIX_SERIX_HOLONOMIC_HPP

#include "serix_plan.hpp"

// The interface is visible from the shared library (the engine's own symbols stay hidden).
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

namespace srx {

enum class HolonomicOutcome {
  ok,            // the value and its error estimate are below
  mixed_signs,   // eigenvalues of both signs: the ray has no positive form to integrate
  step_limit,    // the integration ran out of steps before reaching the point
  lost,          // the integration broke down (a vector that stopped being finite)
};

enum class HolonomicIntegrator {
  extrapolation, // the extrapolated modified midpoint rule: its order grows with the accuracy
  runge_kutta,   // the Dormand-Prince 5(4) pair
};

struct HolonomicOptions {
  double tol = 1e-10;       // relative accuracy wanted of each value
  long max_steps = 2000000; // accepted steps per integration
  HolonomicIntegrator integrator = HolonomicIntegrator::extrapolation;
};

struct HolonomicValue {
  double value = 0.0;   // 1F1(a; c; t X) as a double (0 or infinite outside the double range)
  double log_abs = 0.0; // log |value|, finite where the double is not
  double sign = 0.0;
  double relative_error = 0.0; // the estimate of |computed - exact| / |exact|
  bool converged = false;      // relative_error <= tol
  long steps = 0;              // accepted steps of all integrations behind this value
  HolonomicOutcome outcome = HolonomicOutcome::ok;
};

// 1F1(a; c; t_k X) for the scales t_k (positive, finite, in any order; one scale 1 when
// scales is null), Jack parameter alpha > 0, into out[0 .. count-1]. bad_argument for a
// non-finite a, c or eigenvalue, c <= (m - 1) / alpha, alpha <= 0, more than 8 nonzero
// eigenvalues or a bad scale; what cannot be computed is said per value by its outcome (the
// value then NaN).
Status hypergeometric_1f1_holonomic(double a, double c, const double *x, int m, double alpha,
                                    const double *scales, int count, const HolonomicOptions &o,
                                    HolonomicValue *out) noexcept;

} // namespace srx

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif
