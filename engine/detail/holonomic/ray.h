// A hypergeometric function of one matrix argument (system.h) along a ray t s, s with distinct
// entries, by integrating the Pfaffian system (pfaffian.h) from a point where the series is
// cheap. What follows is said for 1F1; the other functions differ only in the growth taken off
// (see RayGrowth in ray.cpp) and in their domain:
//   0F1: s > 0; F grows like e^(2 rho sqrt t) t^(m (1/4 - c/2)), rho = sum sqrt(s_i), and the
//        wanted solution is again the dominant one;
//   1F1: s > 0 (negative arguments by Kummer's relation, outside);
//   2F1: s of any signs, none 0; the ray ends where t max(s) reaches 1, a singular point of
//        the equations (F itself may stay finite there or not): points at or past it are not
//        reached and the outcome says so. Nothing is taken off: F changes like a power.
//
// At t_start the series with every mixed derivative (derivatives.h) gives G = (d_S F)_S.
// Along the ray dG/dt = A(t) G with A(t) G = sum_i s_i d_i G at y = t s. For positive
// argument F grows like e^(sigma t) t^(m (a - c)), sigma = sum s, so the integrated vector is
//     H_S = W_S(t) G_S e^(-sigma t) t^(-m (a - c)),  W_S = prod_{i in S} y_i / (1 + |y_i|),
// weighted so that near 0 it is the vector of Euler derivatives y^S d_S F, in which the
// system's coefficients are of the order 1/t (in G they reach 1/y^2 and make the system
// stiff), and far out the vector G itself (up to signs), every component about the size of
// F. H is renormalised after every step to max |H_S| = 1, the logarithm of the factor added
// to a running log F: nothing overflows, and log F = log H[0] + sigma t + m (a - c) log t +
// the running sum comes out directly, with d log F / dy_i = H_{i} / (W_{i} H[0]). For
// a, c > 0 the wanted solution is the dominant one; the others decay relative to it at rates
// between -sigma and 0, so explicit steps are stable.
//
// The integrator is the Dormand-Prince 5(4) pair with its first-same-as-last stage, or the
// extrapolated modified midpoint rule, whose order grows with the accuracy asked for; a step
// is accepted when max_S |local error| <= rtol max(1, max_S |H_S|) (the renormalised vector).
#ifndef SERIX_DETAIL_HOLONOMIC_RAY_H
#define SERIX_DETAIL_HOLONOMIC_RAY_H

#include "detail/holonomic/derivatives.h"
#include "detail/holonomic/system.h"
#include "detail/memory/buffer.h"
#include "detail/series/request.h"

namespace srx::detail {

enum class RayOutcome {
  ok,         // every point reached
  step_limit, // the step count ran out before the last point
  lost,       // the vector stopped being finite, or the step size collapsed
  singular,   // a point lies at or past a singular point of the equations on the ray
};

struct RayPoint {
  double log_abs = 0.0;  // log |F(t s)|
  double sign = 0.0;     // the sign of F(t s), 0 if it was not reached
  double rounding = 0.0; // a bound on the rounding of the sum that forms log_abs
  double gradient[max_mixed_variables] = {}; // d log |F| / dy_i at y = t s
};

struct RayResult {
  long steps = 0;          // accepted steps
  long rejected = 0;       // rejected steps
  double start_error = 0;  // the starting series' relative error bound (truncation, rounding)
  RayOutcome outcome = RayOutcome::ok;
};

// The trace of t_start s: where the series of the starting vector converges to the last bit
// in a dozen or so degrees. The integration's weighted basis keeps the system's coupling near
// 0 of the order of 1/t, so a start this close costs a few dozen steps and saves the series,
// whose cost grows fast with its degree at 2^m components a quantity.
inline constexpr double start_trace = 0.25;

enum class Integrator {
  dormand_prince, // the embedded Runge-Kutta pair of orders 5 and 4
  extrapolation,  // the extrapolated modified midpoint rule, orders 6 to 16 as the step needs
};

struct RayOptions {
  double rtol = 1e-12;
  long max_steps = 2000000;
  Integrator integrator = Integrator::dormand_prince;
};

// The starting point of a ray: t, G = (d_S F)_S there from the series, and the relative
// error bound of G (truncation and rounding of the series).
struct RayStart {
  double t = 0.0;
  double relative_error = 0.0;
  Buffer<double> G;
};

// The start of the ray t s of f, s distinct (m of them, 1 .. max_mixed_variables) and in f's
// domain, at t = min(t_first, trace / sum |s|), and for 2F1 at most
// 1 / (10 max |s|), a tenth of the way to the singular point. bad_argument for
// arguments outside that; the series' statuses otherwise.
Status ray_start(const HolonomicFunction &f, const double *s, int m, double t_first,
                 double trace, RayStart &out) noexcept;

// log F at t = t_out[0 .. count-1] (increasing, not below start.t) along the ray, integrated
// from start; the outcome in result.
Status integrate_ray(const HolonomicFunction &f, const double *s, int m, const RayStart &start,
                     const double *t_out, int count, const RayOptions &o, RayPoint *out,
                     RayResult &result) noexcept;

// The same for 1F1(a; c; .) with Jack parameter alpha.
inline Status ray_start(double a, double c, double alpha, const double *s, int m,
                        double t_first, double trace, RayStart &out) noexcept {
  return ray_start(confluent_function(a, c, alpha), s, m, t_first, trace, out);
}
inline Status integrate_ray(double a, double c, double alpha, const double *s, int m,
                            const RayStart &start, const double *t_out, int count,
                            const RayOptions &o, RayPoint *out, RayResult &result) noexcept {
  return integrate_ray(confluent_function(a, c, alpha), s, m, start, t_out, count, o, out,
                       result);
}

} // namespace srx::detail

#endif
