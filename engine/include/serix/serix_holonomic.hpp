// 1F1(a; c; X) of one matrix argument far past the reach of the series, by the holonomic
// gradient method: the function and all its mixed derivatives d_S F (2^m of them) satisfy a
// first-order linear system along any ray X(t) = t X, integrated from a point near 0 where
// the series is cheap to the point wanted, at a cost that barely depends on how far it is.
// One integration gives the whole curve t -> 1F1(a; c; t X) at any set of scales t.
//
// X is given by its eigenvalues x_1 .. x_m (1 <= m <= 10 after dropping zeros), all of one
// sign: for positive X the function itself is integrated, for negative X Kummer's relation
// 1F1(a; c; X) = etr(X) 1F1(c - a; c; -X) turns it into the positive form. An eigenvalue 0
// contributes nothing (the Jack functions of the series do not depend on a zero variable)
// and is dropped. Eigenvalues that coincide (within 1e-5 relative) are spread symmetrically
// by delta, and the values at four delta (F is even in delta) extrapolated to delta = 0; the
// extrapolation's own error is part of the estimate.
//
// 0F1(c; X) and 2F1(a, b; c; X) are integrated the same way along their own systems, each
// within its domain: 0F1 for positive X (it grows like etr(2 X^(1/2))), 2F1 for eigenvalues
// of any signs below 1 (the ray meets a singular point where the largest reaches 1; the
// values at or past it are not given, and say so). Zeros and coinciding eigenvalues as above.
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
  singular,      // the ray meets a singular point first (2F1: an eigenvalue of t X at or past 1)
  negative,      // negative eigenvalues, which the method does not integrate (0F1)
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
  double gradient_error = 0.0; // the estimate of the error of each gradient component
  bool converged = false;      // relative_error <= tol
  long steps = 0;              // accepted steps of all integrations behind this value
  HolonomicOutcome outcome = HolonomicOutcome::ok;
};

// 1F1(a; c; t_k X) for the scales t_k (positive, finite, in any order; one scale 1 when
// scales is null), Jack parameter alpha > 0, into out[0 .. count-1]. bad_argument for a
// non-finite a, c or eigenvalue, c <= (m - 1) / alpha, alpha <= 0, more than 10 nonzero
// eigenvalues or a bad scale; what cannot be computed is said per value by its outcome (the
// value then NaN).
//
// With gradient not null, gradient[k m + i] = d log |F| / dy_i at the argument Y = t_k X
// (y_i = t_k x_i, in the order of x), from the first derivatives the integration carries
// (no second pass), its error estimate in gradient_error: the same quantity as the series'
// relative gradient. At a zero eigenvalue it follows from the others by the system's equation
// there (NaN where c <= (m - 1) / alpha counting the zeros: a pole of the series).
Status hypergeometric_1f1_holonomic(double a, double c, const double *x, int m, double alpha,
                                    const double *scales, int count, const HolonomicOptions &o,
                                    HolonomicValue *out, double *gradient = nullptr) noexcept;

// 0F1(c; t_k X), as hypergeometric_1f1_holonomic; X positive (negative eigenvalues give the
// outcome negative, eigenvalues of both signs mixed_signs).
Status hypergeometric_0f1_holonomic(double c, const double *x, int m, double alpha,
                                    const double *scales, int count, const HolonomicOptions &o,
                                    HolonomicValue *out, double *gradient = nullptr) noexcept;

// 2F1(a, b; c; t_k X), as hypergeometric_1f1_holonomic; eigenvalues of any signs, a scale with
// t_k max(x) >= 1 the outcome singular (the values below it are still given).
Status hypergeometric_2f1_holonomic(double a, double b, double c, const double *x, int m,
                                    double alpha, const double *scales, int count,
                                    const HolonomicOptions &o, HolonomicValue *out,
                                    double *gradient = nullptr) noexcept;

// ---- the method of pfq ----------------------------------------------------------------------
//
// How every front end's pfq decides between the series and this method, so that they all give
// the same values for the same call.

enum class PfqMethod {
  automatic, // the method where it applies and the series would take longer than about 0.1 s
  series,    // always the series
  holonomic, // the method; a call it does not apply to is refused
};

// "auto", "series" or "holonomic" into m; false (m unchanged) for anything else.
bool pfq_method_from_text(const char *text, PfqMethod &m) noexcept;

// "ok", "mixed signs", "step limit", "lost", "singular point", "negative argument": the
// outcome in words.
const char *holonomic_outcome_text(HolonomicOutcome o) noexcept;

// A call of pfq as the method sees it: p, q, alpha, the arguments X (nx of them, n eigenvalues
// each), the scales t_j (null: the value at each X), whether a max_degree truncates the series,
// the tolerance given (0 for none), the digits asked for (0: none) and whether the gradient is
// asked for.
struct PfqCall {
  const double *p = nullptr, *q = nullptr;
  int np = 0, nq = 0, n = 0;
  double alpha = 2.0;
  const double *const *xs = nullptr;
  int nx = 0;
  const double *scales = nullptr;
  int nt = 0;
  bool ceiling = false;
  double tol = 0.0;
  int digits = 0;
  bool gradient = false;
};

// Why the method cannot give this call's values ("it evaluates 0F1, 1F1 and 2F1 ...", "it needs
// alpha > 0", ...), or null when it can: 0F1, 1F1 or 2F1, alpha > 0, no ceiling on the degree,
// for 1F1 the eigenvalues of each X of one sign, for 0F1 none negative, for 2F1 every
// eigenvalue of t X below 1 at the largest scale, at most 10 of them nonzero and
// c > (m - 1) / alpha, no digits (a request of the series' precision steps; the method's
// accuracy is its tolerance). The gradient it carries itself.
const char *holonomic_obstacle(const PfqCall &call) noexcept;

// Whether the series would cost much more than the method. 1F1: the largest |tr(t X)| from
// 1000, 60, 35, 25 for 2, 3, 4, 5 or more nonzero eigenvalues (where the series takes about
// 0.1 s; one variable never). 0F1 and 2F1: the degree their series needs, about
// 2.2 sqrt(tr(t X)) + 15 and 28 / (1 - r) (r the largest |eigenvalue| of t X), from that of
// 1F1 at those traces; 2F1 always from r = 1 on, where its series diverges. Never when a
// tolerance below 1e-12 is asked for (the method's own floor).
bool holonomic_pays(const PfqCall &call) noexcept;

// The values by the method, out[i max(nt, 1) + j] for X_i at t_j: value, log_abs, sign, the
// absolute error (relative estimate times |value|), converged, degree -1; a scale 0 gives 1
// exactly. The tolerance is call.tol, or 1e-11 when none is given. failed receives the first X
// whose integration did not reach a value (-1 for none) and why its outcome; the entries of
// that X are then NaN. With gradient not null, the entry's relative gradient d log |F| / dy_k
// (at the argument t_j X) into gradient[(i max(nt, 1) + j) n + k], and with gradient_error
// not null its error estimate into gradient_error[i max(nt, 1) + j] (at a scale 0 the
// gradient at 0, prod p / q, error 0). Statuses of hypergeometric_1f1_holonomic (and its 0F1,
// 2F1 siblings) otherwise.
Status pfq_holonomic(const PfqCall &call, ExtendedValue *out, int &failed, HolonomicOutcome &why,
                     double *gradient = nullptr, double *gradient_error = nullptr) noexcept;

} // namespace srx

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif
