// 0F1, 1F1 and 2F1 of one matrix argument by the holonomic gradient method: the reduction of
// X to a ray in the function's domain (zeros dropped; for 1F1 Kummer's relation for negative
// X), the treatment of coinciding eigenvalues, and the error estimate from two integrations at
// tolerances 32 apart; the integration itself is detail/holonomic/ray.cpp.
#include <serix/serix_holonomic.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "detail/holonomic/derivatives.h"
#include "detail/holonomic/ray.h"

namespace srx {

namespace {

using detail::RayOutcome;

// Eigenvalues closer than this, relative to their size, are taken as equal.
constexpr double coincidence = 1e-5;
// The largest spread of coinciding eigenvalues, and the number of spreads extrapolated.
constexpr double largest_spread = 0.16;
constexpr int spread_levels = 4;
// The two integrations: the coarse one at tol / 32 (the global error comes out at about ten
// times the local tolerance), the fine one 32 times tighter; never below what the double
// rounding over the steps can give.
constexpr double coarse_fraction = 1.0 / 32;
constexpr double fine_ratio = 32.0;
constexpr double smallest_rtol = 1e-14;

struct PointEstimate {
  double log_abs = 0.0, sign = 0.0, error = 0.0; // error: of log |F|
  double gradient[detail::max_mixed_variables] = {}; // d log |F| / dy_i along the ray's s
  double gradient_error = 0.0;                       // of every component
  long steps = 0;
  HolonomicOutcome outcome = HolonomicOutcome::ok;
};

HolonomicOutcome outcome_of(RayOutcome r) noexcept {
  switch (r) {
  case RayOutcome::ok: return HolonomicOutcome::ok;
  case RayOutcome::step_limit: return HolonomicOutcome::step_limit;
  case RayOutcome::singular: return HolonomicOutcome::singular;
  default: return HolonomicOutcome::lost;
  }
}

// log F at the increasing scales t along s (distinct), from a coarse and a fine integration:
// the fine values, with error |coarse - fine| + the fine run's rounding over its steps and in
// the sum that forms log F + the starting series' error.
Status estimate_curve(const detail::HolonomicFunction &f, const double *s, int m, const double *t,
                      int count, const HolonomicOptions &o, PointEstimate *out) {
  const double coarse_rtol = std::fmax(smallest_rtol * fine_ratio, coarse_fraction * o.tol);
  std::vector<detail::RayPoint> coarse(static_cast<std::size_t>(count)),
      fine(static_cast<std::size_t>(count));
  detail::RayResult rc, rf;
  const detail::Integrator method = o.integrator == HolonomicIntegrator::runge_kutta
                                        ? detail::Integrator::dormand_prince
                                        : detail::Integrator::extrapolation;
  detail::RayOptions oc{coarse_rtol, o.max_steps, method}, of{coarse_rtol / fine_ratio, o.max_steps, method};
  detail::RayStart start;
  if (const Status st = detail::ray_start(f, s, m, t[0], detail::start_trace, start); st != Status::ok)
    return st;
  if (const Status st = detail::integrate_ray(f, s, m, start, t, count, oc, coarse.data(), rc);
      st != Status::ok)
    return st;
  if (const Status st = detail::integrate_ray(f, s, m, start, t, count, of, fine.data(), rf);
      st != Status::ok)
    return st;
  const RayOutcome worst = rf.outcome != RayOutcome::ok ? rf.outcome : rc.outcome;
  for (int k = 0; k < count; ++k) {
    PointEstimate &e = out[k];
    const detail::RayPoint &pc = coarse[static_cast<std::size_t>(k)],
                           &pf = fine[static_cast<std::size_t>(k)];
    e.steps = rc.steps + rf.steps;
    if (pc.sign == 0.0 || pf.sign == 0.0) {
      e.outcome = worst == RayOutcome::ok ? HolonomicOutcome::lost : outcome_of(worst);
      continue;
    }
    e.log_abs = pf.log_abs;
    e.sign = pf.sign;
    e.error = pc.sign != pf.sign ? HUGE_VAL
                                 : std::fabs(pc.log_abs - pf.log_abs) +
                                       DBL_EPSILON * static_cast<double>(rf.steps) +
                                       pf.rounding + rf.start_error;
    // The gradient d_i F / F: the two runs' difference, and the relative errors of the two
    // components of the quotient, each of the order of the value's own.
    double largest = 0.0, apart = 0.0;
    for (int i = 0; i < m; ++i) {
      e.gradient[i] = pf.gradient[i];
      largest = std::fmax(largest, std::fabs(pf.gradient[i]));
      apart = std::fmax(apart, std::fabs(pc.gradient[i] - pf.gradient[i]));
    }
    e.gradient_error =
        apart + 2.0 * (rf.start_error + DBL_EPSILON * static_cast<double>(rf.steps)) * largest;
  }
  return Status::ok;
}

// Groups of coinciding eigenvalues in s (sorted decreasing, none 0): group[i] is the index of
// the first member of i's group.
std::vector<int> coinciding_groups(const std::vector<double> &s) {
  std::vector<int> g(s.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    g[i] = (i > 0 && s[i - 1] - s[i] <= coincidence * std::fabs(s[i - 1])) ? g[i - 1]
                                                                            : static_cast<int>(i);
  return g;
}

// The Lagrange weights at 0 of the nodes h[0 .. n-1]: p(0) = sum_j w_j p(h_j) for every
// polynomial p of degree below n.
std::vector<double> weights_at_zero(const double *h, int n) {
  std::vector<double> w(static_cast<std::size_t>(n), 1.0);
  for (int j = 0; j < n; ++j)
    for (int l = 0; l < n; ++l)
      if (l != j) w[static_cast<std::size_t>(j)] *= h[l] / (h[l] - h[j]);
  return w;
}

// log F of the coinciding groups: each group spread symmetrically, s_i = mean (1 + delta u_i)
// with u evenly from -1 to 1 (a permutation maps delta to -delta, so F is even in delta), at
// delta = d, d/2, d/4, d/8, and extrapolated in delta^2 to 0. The error: the difference of
// the extrapolations through all four and the last three, the merging of nearly equal values,
// and the levels' own errors times the sum of the weights' magnitudes.
Status estimate_coinciding(const detail::HolonomicFunction &f, const std::vector<double> &s,
                           const std::vector<int> &group, const double *t, int count,
                           const HolonomicOptions &o, PointEstimate *out) {
  const int m = static_cast<int>(s.size());
  std::vector<double> mean(s.size()), u(s.size());
  double merge_error = 0.0;
  for (int i = 0; i < m;) {
    int j = i;
    double sum = 0.0;
    while (j < m && group[static_cast<std::size_t>(j)] == i) sum += s[static_cast<std::size_t>(j++)];
    const double mu = sum / (j - i);
    for (int l = i; l < j; ++l) {
      mean[static_cast<std::size_t>(l)] = mu;
      u[static_cast<std::size_t>(l)] = j - i == 1 ? 0.0 : -1.0 + 2.0 * (l - i) / (j - i - 1);
      const double r = (s[static_cast<std::size_t>(l)] - mu) / mu;
      merge_error += m * r * r;
    }
    i = j;
  }
  // The spread stays a quarter of the way to the neighbouring groups.
  double d = largest_spread;
  for (int i = 1; i < m; ++i)
    if (group[static_cast<std::size_t>(i)] != group[static_cast<std::size_t>(i - 1)]) {
      const double hi = mean[static_cast<std::size_t>(i - 1)], lo = mean[static_cast<std::size_t>(i)];
      d = std::fmin(d, 0.25 * (hi - lo) / (std::fabs(hi) + std::fabs(lo)));
    }
  // For 2F1 the spread of the largest group stays half of the way to the singular point at
  // the last scale short of it (t mean (1 + d) < 1); the scales past it are not reached.
  if (f.equations == detail::Equations::f21 && mean[0] > 0.0 && group[1] == 0) {
    double last = 0.0;
    for (int k = 0; k < count; ++k)
      if (t[k] * mean[0] < 1.0) last = t[k];
    if (last > 0.0) d = std::fmin(d, 0.5 * (1.0 / (last * mean[0]) - 1.0));
  }
  std::vector<std::vector<PointEstimate>> level(spread_levels,
                                                std::vector<PointEstimate>(static_cast<std::size_t>(count)));
  double h[spread_levels];
  std::vector<double> spread(s.size());
  for (int k = 0; k < spread_levels; ++k) {
    const double delta = std::ldexp(d, -k);
    h[k] = delta * delta;
    for (std::size_t i = 0; i < s.size(); ++i) spread[i] = mean[i] * (1.0 + delta * u[i]);
    if (const Status st = estimate_curve(f, spread.data(), m, t, count, o,
                                         level[static_cast<std::size_t>(k)].data());
        st != Status::ok)
      return st;
  }
  const std::vector<double> w4 = weights_at_zero(h, spread_levels),
                            w3 = weights_at_zero(h + 1, spread_levels - 1);
  double amplification = 0.0;
  for (double v : w4) amplification += std::fabs(v);
  for (int p = 0; p < count; ++p) {
    PointEstimate &e = out[p];
    e = PointEstimate{};
    double r4 = 0.0, r3 = 0.0, level_error = 0.0;
    for (int k = 0; k < spread_levels; ++k) {
      const PointEstimate &l = level[static_cast<std::size_t>(k)][static_cast<std::size_t>(p)];
      e.steps += l.steps;
      if (l.outcome != HolonomicOutcome::ok && e.outcome == HolonomicOutcome::ok) e.outcome = l.outcome;
      if (e.sign == 0.0) e.sign = l.sign;
      if (l.sign != e.sign) e.outcome = HolonomicOutcome::lost;
      r4 += w4[static_cast<std::size_t>(k)] * l.log_abs;
      if (k > 0) r3 += w3[static_cast<std::size_t>(k - 1)] * l.log_abs;
      level_error = std::fmax(level_error, l.error);
    }
    e.log_abs = r4;
    e.error = std::fabs(r4 - r3) + amplification * level_error + merge_error;
    // The gradient: a permutation within a group maps delta to -delta and permutes the group's
    // components, so their mean is even in delta and extrapolates as log F does; at delta = 0
    // every member of a group has that mean (F is symmetric).
    double g4[detail::max_mixed_variables] = {}, g3[detail::max_mixed_variables] = {};
    double gradient_level_error = 0.0;
    for (int k = 0; k < spread_levels; ++k) {
      const PointEstimate &l = level[static_cast<std::size_t>(k)][static_cast<std::size_t>(p)];
      gradient_level_error = std::fmax(gradient_level_error, l.gradient_error);
      for (int i = 0; i < m;) {
        int j = i;
        double sum = 0.0;
        while (j < m && group[static_cast<std::size_t>(j)] == i) sum += l.gradient[j++];
        const double mean_gradient = sum / (j - i);
        for (int q = i; q < j; ++q) {
          g4[q] += w4[static_cast<std::size_t>(k)] * mean_gradient;
          if (k > 0) g3[q] += w3[static_cast<std::size_t>(k - 1)] * mean_gradient;
        }
        i = j;
      }
    }
    double apart = 0.0, largest = 0.0;
    for (int i = 0; i < m; ++i) {
      e.gradient[i] = g4[i];
      apart = std::fmax(apart, std::fabs(g4[i] - g3[i]));
      largest = std::fmax(largest, std::fabs(g4[i]));
    }
    // Merging moves an eigenvalue by up to sqrt(merge_error) of its size: to first order in
    // the gradient.
    e.gradient_error =
        apart + amplification * gradient_level_error + std::sqrt(merge_error) * (1.0 + largest);
  }
  return Status::ok;
}

void set_unreached(HolonomicValue &v, HolonomicOutcome why, double *gradient, int m) noexcept {
  v = HolonomicValue{};
  v.value = v.log_abs = v.sign = v.relative_error = v.gradient_error = std::nan("");
  v.outcome = why;
  if (gradient != nullptr)
    for (int i = 0; i < m; ++i) gradient[i] = std::nan("");
}

// The gradient of log F with respect to the eigenvalues x at the point y (m of them, z of them
// zero, the rest given in out by the ray) into out. At y_i = 0 the equation of the system for
// F_ii loses its second derivative: with the zero eigenvalues' derivatives equal (F is
// symmetric) and n = m - z, k = 1/alpha, it reads
//     (c - n k) F_i + k sum_{j nonzero} w_j F_j = A F,
// A = 1, a, a b and w_j = 1, 1, 1 - y_j for 0F1, 1F1, 2F1. c > (m - 1) k keeps the divisor
// positive (else NaN: the derivative meets a pole of the series).
void gradient_with_zeros(const detail::HolonomicFunction &f, const double *y, int m,
                         double *out) noexcept {
  using detail::Equations;
  const double k = 1.0 / f.alpha;
  const double A = f.equations == Equations::f01 ? 1.0 : f.equations == Equations::f11 ? f.a : f.a * f.b;
  int n = 0;
  double sum = 0.0;
  for (int i = 0; i < m; ++i)
    if (y[i] != 0.0) {
      ++n;
      sum += (f.equations == Equations::f21 ? 1.0 - y[i] : 1.0) * out[i];
    }
  const double zero_gradient = f.c > (m - 1) * k ? (A - k * sum) / (f.c - n * k) : std::nan("");
  for (int i = 0; i < m; ++i)
    if (y[i] == 0.0) out[i] = zero_gradient;
}

// The values of f at t_k X. 0F1 and 1F1 take X of one sign (1F1 negative by Kummer's relation
// 1F1(a; c; X) = etr(X) 1F1(c - a; c; -X), 0F1 positive only); 2F1 takes any signs, and the
// points with an eigenvalue at or past 1 are not reached.
Status evaluate(const detail::HolonomicFunction &function, const double *x, int m,
                const double *scales, int count, const HolonomicOptions &o, HolonomicValue *out,
                double *gradient) {
  using detail::Equations;
  const double c = function.c, alpha = function.alpha;
  const bool any_sign = function.equations == Equations::f21;
  // The nonzero eigenvalues (their magnitudes but for 2F1), decreasing; from[i] is the index
  // in x of s[i].
  std::vector<int> from;
  double trace = 0.0;
  bool negative = false, positive = false;
  for (int i = 0; i < m; ++i) {
    if (x[i] == 0.0) continue;
    (x[i] > 0.0 ? positive : negative) = true;
    from.push_back(i);
    trace += x[i];
  }
  const auto along = [&](int i) { return any_sign ? x[i] : std::fabs(x[i]); };
  std::sort(from.begin(), from.end(), [&](int p, int q) { return along(p) > along(q); });
  std::vector<double> s;
  for (int i : from) s.push_back(along(i));
  const int n = static_cast<int>(s.size());
  const auto gradient_of = [&](int k) {
    return gradient != nullptr ? gradient + static_cast<std::size_t>(k) * static_cast<std::size_t>(m)
                               : nullptr;
  };
  if (n > detail::max_mixed_variables || !(c > (n - 1) / alpha)) return Status::bad_argument;
  if (!any_sign && ((positive && negative) || (negative && function.equations == Equations::f01))) {
    const HolonomicOutcome why = positive ? HolonomicOutcome::mixed_signs : HolonomicOutcome::negative;
    for (int k = 0; k < count; ++k) set_unreached(out[k], why, gradient_of(k), m);
    return Status::ok;
  }
  if (n == 0) {
    for (int k = 0; k < count; ++k) {
      out[k] = HolonomicValue{};
      out[k].value = out[k].sign = 1.0;
      out[k].converged = true;
      if (double *g = gradient_of(k)) gradient_with_zeros(function, x, m, g);
    }
    return Status::ok;
  }
  const bool kummer = function.equations == Equations::f11 && negative;
  detail::HolonomicFunction f = function;
  if (kummer) f.a = c - function.a;
  std::vector<int> order(static_cast<std::size_t>(count));
  std::vector<double> t(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) order[static_cast<std::size_t>(k)] = k;
  std::sort(order.begin(), order.end(), [&](int p, int q) { return scales[p] < scales[q]; });
  for (int k = 0; k < count; ++k) t[static_cast<std::size_t>(k)] = scales[order[static_cast<std::size_t>(k)]];
  const std::vector<int> group = coinciding_groups(s);
  bool coinciding = false;
  for (std::size_t i = 0; i < group.size(); ++i) coinciding = coinciding || group[i] != static_cast<int>(i);
  std::vector<PointEstimate> e(static_cast<std::size_t>(count));
  const Status st = coinciding ? estimate_coinciding(f, s, group, t.data(), count, o, e.data())
                               : estimate_curve(f, s.data(), n, t.data(), count, o, e.data());
  if (st != Status::ok) return st;
  for (int k = 0; k < count; ++k) {
    const PointEstimate &p = e[static_cast<std::size_t>(k)];
    HolonomicValue &v = out[order[static_cast<std::size_t>(k)]];
    double *g = gradient_of(order[static_cast<std::size_t>(k)]);
    if (p.outcome != HolonomicOutcome::ok) {
      set_unreached(v, p.outcome, g, m);
      v.steps = p.steps;
      continue;
    }
    v = HolonomicValue{};
    v.log_abs = p.log_abs + (kummer ? t[static_cast<std::size_t>(k)] * trace : 0.0);
    v.sign = p.sign;
    v.value = p.sign * std::exp(v.log_abs);
    v.relative_error = std::expm1(p.error);
    v.converged = v.relative_error <= o.tol;
    v.steps = p.steps;
    v.gradient_error = p.gradient_error;
    if (g == nullptr) continue;
    // Kummer's form F = etr(X) F~(-X): d log F / dx_i = 1 - d log F~ / dy_i at y = -x.
    for (int i = 0; i < n; ++i)
      g[from[static_cast<std::size_t>(i)]] = kummer ? 1.0 - p.gradient[i] : p.gradient[i];
    if (n < m) {
      std::vector<double> y(static_cast<std::size_t>(m));
      for (int i = 0; i < m; ++i) y[static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(k)] * x[i];
      gradient_with_zeros(function, y.data(), m, g);
      // The zeros' component carries k / (c - n k) of the sum of the n others' errors (times
      // |1 - y_j| <= 1 + |y_j| for 2F1).
      double weight = 0.0;
      for (int i = 0; i < m; ++i)
        weight += x[i] == 0.0 ? 0.0 : (any_sign ? 1.0 + std::fabs(y[static_cast<std::size_t>(i)]) : 1.0);
      v.gradient_error = std::fmax(v.gradient_error, weight * p.gradient_error / (alpha * c - n));
    }
  }
  return Status::ok;
}

// The checks common to every function, then the values.
Status checked_evaluate(const detail::HolonomicFunction &f, const double *x, int m,
                        const double *scales, int count, const HolonomicOptions &o,
                        HolonomicValue *out, double *gradient) noexcept {
  const double one = 1.0;
  if (scales == nullptr) {
    scales = &one;
    count = 1;
  }
  if (x == nullptr || out == nullptr || m < 1 || count < 1 || !std::isfinite(f.a) ||
      !std::isfinite(f.b) || !std::isfinite(f.c) || !std::isfinite(f.alpha) || !(f.alpha > 0.0) ||
      !(o.tol > 0.0) || o.max_steps < 1)
    return Status::bad_argument;
  for (int i = 0; i < m; ++i)
    if (!std::isfinite(x[i])) return Status::bad_argument;
  for (int k = 0; k < count; ++k)
    if (!(scales[k] > 0.0) || !std::isfinite(scales[k])) return Status::bad_argument;
  try {
    return evaluate(f, x, m, scales, count, o, out, gradient);
  } catch (const std::bad_alloc &) {
    return Status::out_of_memory;
  }
}

} // namespace

Status hypergeometric_0f1_holonomic(double c, const double *x, int m, double alpha,
                                    const double *scales, int count, const HolonomicOptions &o,
                                    HolonomicValue *out, double *gradient) noexcept {
  return checked_evaluate(detail::HolonomicFunction{detail::Equations::f01, 0.0, 0.0, c, alpha}, x,
                          m, scales, count, o, out, gradient);
}

Status hypergeometric_1f1_holonomic(double a, double c, const double *x, int m, double alpha,
                                    const double *scales, int count, const HolonomicOptions &o,
                                    HolonomicValue *out, double *gradient) noexcept {
  return checked_evaluate(detail::confluent_function(a, c, alpha), x, m, scales, count, o, out,
                          gradient);
}

Status hypergeometric_2f1_holonomic(double a, double b, double c, const double *x, int m,
                                    double alpha, const double *scales, int count,
                                    const HolonomicOptions &o, HolonomicValue *out,
                                    double *gradient) noexcept {
  return checked_evaluate(detail::HolonomicFunction{detail::Equations::f21, a, b, c, alpha}, x, m,
                          scales, count, o, out, gradient);
}

} // namespace srx
