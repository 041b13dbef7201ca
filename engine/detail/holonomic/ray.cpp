#include "detail/holonomic/ray.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "detail/holonomic/derivatives.h"
#include "detail/holonomic/pfaffian.h"
#include "detail/memory/buffer.h"

namespace srx::detail {

namespace {

// Degrees tried for the starting series, until its last two degree sums are below
// start_tail of its largest component (a part of the starting error, which is reported).
constexpr int start_degrees[] = {12, 16, 20, 24, 32, 44, 64, 96, 140, 200};
constexpr double start_tail = 1e-16;

// The first degree at which the series' terms at y can have fallen below start_tail of F:
// for 1F1 they are about T^d / d! (T the trace), for 0F1 T^d / (d! |(c)_d|), for 2F1 about
// |(a)_d (b)_d / (c)_d| r^d / d! (r the largest |y_i|: the one-part terms, which lead). A
// degree below the true one costs a cheap try; the tail of the series decides.
int least_start_degree(const HolonomicFunction &f, const double *y, int m) noexcept {
  double trace = 0.0, widest = 0.0;
  for (int i = 0; i < m; ++i) {
    trace += std::fabs(y[i]);
    widest = std::fmax(widest, std::fabs(y[i]));
  }
  int least = 0;
  if (f.equations == Equations::f11) {
    for (double term = 1.0; term > start_tail && least < 200; term *= trace / ++least) {
    }
    return least;
  }
  for (double term = 1.0; term > start_tail && least < 200; ++least) {
    const double d = least;
    double ratio = 0.0;
    if (f.equations == Equations::f21)
      ratio = widest * std::fabs((f.a + d) * (f.b + d)) / ((d + 1.0) * std::fmax(std::fabs(f.c + d), 1e-300));
    else
      ratio = trace / ((d + 1.0) * std::fmax(std::fabs(f.c + d), 1e-300));
    term *= ratio;
  }
  return least;
}

// The weights of the integrated basis (see ScaledRay): W_S = prod_{i in S} y_i / (kappa + |y_i|)
// at y = t s, and when rho is not null rho_S = sum_{i in S} kappa / (t (kappa + |y_i|)), the
// logarithmic derivative of W_S.
constexpr double kappa = 1.0;

void basis_weights(double t, const double *s, int m, double *weight, double *rho) noexcept {
  const unsigned n = 1u << m;
  weight[0] = 1.0;
  if (rho != nullptr) rho[0] = 0.0;
  for (unsigned S = 1; S < n; ++S) {
    const double y = t * s[__builtin_ctz(S)];
    weight[S] = weight[S & (S - 1)] * (y / (kappa + std::fabs(y)));
    if (rho != nullptr) rho[S] = rho[S & (S - 1)] + kappa / (t * (kappa + std::fabs(y)));
  }
}

// G at y = t s from the series with its mixed derivatives, and its relative error bound in the
// weighted norm max_S |W_S G_S| of the integration (the start's errors enter it only so).
Status start_vector(const HolonomicFunction &f, const double *s, int m, double t, double *G,
                    double &relative_error) noexcept {
  const unsigned subsets = 1u << m;
  Buffer<double> y, ones, weight;
  if (!y.allocate(static_cast<std::size_t>(m)) || !ones.allocate(static_cast<std::size_t>(m)) ||
      !weight.allocate(subsets))
    return Status::out_of_memory;
  basis_weights(t, s, m, weight.data(), nullptr);
  for (int i = 0; i < m; ++i) {
    y[static_cast<std::size_t>(i)] = t * s[i];
    ones[static_cast<std::size_t>(i)] = 1.0;
  }
  const double p[2] = {f.a, f.b}, q[1] = {f.c};
  const int np = f.equations == Equations::f01 ? 0 : f.equations == Equations::f11 ? 1 : 2;
  const double *rows[1] = {ones.data()};
  // The degrees below the first where the terms fall under start_tail cannot pass, and each
  // try is a whole series (with 2^m components a quantity, the largest part of the cost from
  // six variables on).
  const int least = least_start_degree(f, y.data(), m);
  for (int max : start_degrees) {
    if (max < least && max != start_degrees[std::size(start_degrees) - 1]) continue;
    const Request r = make_request(max, f.alpha, std::span<const double>(p, np), q, y.data(), m,
                                   rows, 1);
    DerivativeBounds b;
    if (const Status st = mixed_derivatives(r, WithPrefactor::no, G, &b, weight.data());
        st != Status::ok)
      return st;
    double largest = 0.0;
    for (unsigned S = 0; S < subsets; ++S)
      largest = std::fmax(largest, std::fabs(weight[S] * G[S]));
    if (!(largest > 0.0) || !std::isfinite(largest)) {
      relative_error = HUGE_VAL;
      return Status::ok;
    }
    relative_error = (b.tail + 64.0 * DBL_EPSILON * b.magnitude) / largest;
    if (b.tail <= start_tail * largest) return Status::ok;
  }
  return Status::ok;
}

// The Dormand-Prince 5(4) tableau.
constexpr double c2 = 1.0 / 5, c3 = 3.0 / 10, c4 = 4.0 / 5, c5 = 8.0 / 9;
constexpr double a21 = 1.0 / 5;
constexpr double a31 = 3.0 / 40, a32 = 9.0 / 40;
constexpr double a41 = 44.0 / 45, a42 = -56.0 / 15, a43 = 32.0 / 9;
constexpr double a51 = 19372.0 / 6561, a52 = -25360.0 / 2187, a53 = 64448.0 / 6561,
                 a54 = -212.0 / 729;
constexpr double a61 = 9017.0 / 3168, a62 = -355.0 / 33, a63 = 46732.0 / 5247, a64 = 49.0 / 176,
                 a65 = -5103.0 / 18656;
constexpr double b1 = 35.0 / 384, b3 = 500.0 / 1113, b4 = 125.0 / 192, b5 = -2187.0 / 6784,
                 b6 = 11.0 / 84;
// The fifth-order weights minus the embedded fourth-order ones.
constexpr double e1 = 71.0 / 57600, e3 = -71.0 / 16695, e4 = 71.0 / 1920, e5 = -17253.0 / 339200,
                 e6 = 22.0 / 525, e7 = -1.0 / 40;

// The growth taken off the integrated vector: H = G e^(-g(t)) with
//     g(t) = L(t) + shift log t,  L(t) = sigma t (1F1), 2 rho sqrt(t) (0F1), 0 (2F1),
// shift = m (a - c) (1F1), m (1/4 - c/2) (0F1), 0 (2F1); the 0F1 power is that of one
// variable, 0F1(c; x) ~ x^(1/4 - c/2) e^(2 sqrt x), taken per eigenvalue. The vector stays
// of a size near 1 however large F is; what is taken off needs only to be close to F's growth
// (the renormalisation catches the rest), and is added back exactly as g(t).
class RayGrowth {
public:
  RayGrowth(const HolonomicFunction &f, const double *s, int m) noexcept : equations_(f.equations) {
    for (int i = 0; i < m; ++i) {
      sigma_ = sigma_ + s[i];
      if (f.equations == Equations::f01) rho_ = rho_ + std::sqrt(s[i]);
    }
    shift_ = f.equations == Equations::f11   ? m * (f.a - f.c)
             : f.equations == Equations::f01 ? m * (0.25 - 0.5 * f.c)
                                             : 0.0;
  }
  double shift() const noexcept { return shift_; }
  // L(t), and g'(t) = L'(t) + shift / t.
  double linear(double t) const noexcept {
    switch (equations_) {
    case Equations::f11: return sigma_ * t;
    case Equations::f01: return 2.0 * rho_ * std::sqrt(t);
    default: return 0.0;
    }
  }
  double rate(double t) const noexcept {
    switch (equations_) {
    case Equations::f11: return sigma_ + shift_ / t;
    case Equations::f01: return rho_ / std::sqrt(t) + shift_ / t;
    default: return 0.0;
    }
  }

private:
  Equations equations_;
  double sigma_ = 0.0, rho_ = 0.0, shift_ = 0.0;
};

// The scaled system in the weighted basis: H_S = W_S(t) d_S F e^(-g(t)),
// W_S = prod_{i in S} r_i, r_i = y_i / (kappa + |y_i|), y = t s. Near 0, in the basis y^S d_S F
// (the Euler derivatives), the system is t dH/dt = (B_-1 + t B_0) H with constant matrices:
// the eigenvalues of B_-1 are the exponents of the solutions at 0 (0 for F), so explicit steps
// of a fixed fraction of t are stable there, where in d_S F the coupling through 1/y and 1/y^2
// makes the system stiff. Far out |r_i| -> 1 and the basis is d_S F up to signs, every
// component about the size of F.
//     dH_S/dt = W_S (A G)_S + (rho_S - g'(t)) H_S,  G_S = H_S / W_S.
class ScaledRay {
public:
  ScaledRay(PfaffianSystem &p, const double *s, double *y, const RayGrowth &growth,
            double *weight, double *rho, double *plain) noexcept
      : p_(p), s_(s), y_(y), growth_(growth), weight_(weight), rho_(rho), plain_(plain) {}
  void operator()(double t, const double *H, double *dH) noexcept {
    const int m = p_.variables();
    const unsigned n = p_.size();
    for (int i = 0; i < m; ++i) y_[i] = t * s_[i];
    basis_weights(t, s_, m, weight_, rho_);
    for (unsigned S = 0; S < n; ++S) plain_[S] = H[S] / weight_[S];
    p_.directional(y_, s_, plain_, dH);
    const double rate = growth_.rate(t);
    for (unsigned S = 0; S < n; ++S) dH[S] = weight_[S] * dH[S] + (rho_[S] - rate) * H[S];
  }

private:
  PfaffianSystem &p_;
  const double *s_;
  double *y_;
  const RayGrowth &growth_;
  double *weight_, *rho_, *plain_;
};

double largest_magnitude(const double *v, unsigned n) noexcept {
  double r = 0.0;
  for (unsigned k = 0; k < n; ++k) r = std::fmax(r, std::fabs(v[k]));
  return r;
}

// One step of the extrapolated modified midpoint rule (Gragg, Bulirsch and Stoer): over
// [t, t + h] with n_j = 2j substeps the smoothed midpoint value T_j1 has an error expansion in
// even powers of h / n_j, so the Aitken-Neville table
//     T_jk = T_j,k-1 + (T_j,k-1 - T_j-1,k-1) / ((n_j / n_j-k+1)^2 - 1)
// gives order 2k in column k. Columns are added until max |T_kk - T_k,k-1| <= rtol max(1,
// max |T_kk|) from column extrapolation_first on, up to extrapolation_columns.
constexpr int extrapolation_first = 3;
constexpr int extrapolation_columns = 8;

class Extrapolation {
public:
  bool prepare(unsigned n) noexcept {
    n_ = n;
    return table_.allocate(static_cast<std::size_t>(extrapolation_columns + 3) * n);
  }
  // out = the extrapolated value at t + h from H and f0 = f(t, H); ratio the error against
  // the tolerance, column the column it was taken from.
  void step(ScaledRay &f, double t, double h, double t_end, const double *H, const double *f0,
            double rtol, double *out, double &ratio, int &column) noexcept {
    const unsigned n = n_;
    double *z_prev = table_.data() + static_cast<std::size_t>(extrapolation_columns) * n;
    double *z = z_prev + n, *fz = z + n;
    ratio = HUGE_VAL;
    for (int j = 1; j <= extrapolation_columns; ++j) {
      const int steps = 2 * j;
      const double hs = h / steps;
      for (unsigned S = 0; S < n; ++S) {
        z_prev[S] = H[S];
        z[S] = H[S] + hs * f0[S];
      }
      for (int i = 1; i < steps; ++i) {
        f(t + i * hs, z, fz);
        for (unsigned S = 0; S < n; ++S) {
          const double next = z_prev[S] + 2.0 * hs * fz[S];
          z_prev[S] = z[S];
          z[S] = next;
        }
      }
      f(t_end, z, fz);
      // Row j of the table, overwriting row j - 1 from its last column back.
      double *row = table_.data();
      double err = 0.0, size = 1.0;
      for (unsigned S = 0; S < n; ++S) {
        double prev = row[S]; // T_(j-1),1 before it is replaced
        double current = 0.5 * ((z[S] + z_prev[S]) + hs * fz[S]);
        row[S] = current;
        for (int k = 2; k <= j; ++k) {
          const double r = static_cast<double>(steps) / (2 * (j - k + 1));
          const double below = row[static_cast<std::size_t>(k - 1) * n + S];
          const double next = current + (current - prev) / (r * r - 1.0);
          prev = below;
          row[static_cast<std::size_t>(k - 1) * n + S] = next;
          if (k == j) err = std::fmax(err, std::fabs(next - current));
          current = next;
        }
        size = std::fmax(size, std::fabs(current));
        out[S] = current;
      }
      if (j >= 2) ratio = err / (rtol * size);
      column = j;
      if (j >= extrapolation_first && ratio <= 1.0) return;
    }
  }

private:
  unsigned n_ = 0;
  Buffer<double> table_;
};

// Whether s is a direction in f's domain (nonzero, and positive but for 2F1); sigma receives
// sum |s| and largest max |s|.
bool valid_ray(const HolonomicFunction &f, const double *s, int m, double &sigma,
               double &largest) noexcept {
  if (m < 1 || m > max_mixed_variables || !(f.alpha > 0.0)) return false;
  const bool any_sign = f.equations == Equations::f21;
  sigma = 0.0;
  largest = 0.0;
  for (int i = 0; i < m; ++i) {
    if (!(any_sign ? s[i] != 0.0 : s[i] > 0.0) || !std::isfinite(s[i])) return false;
    sigma = sigma + std::fabs(s[i]);
    largest = std::fmax(largest, s[i]);
  }
  return true;
}

// Where the ray meets a singular point: t max(s) = 1 for 2F1 (none for the entire functions).
double singular_point(const HolonomicFunction &f, double largest) noexcept {
  return f.equations == Equations::f21 && largest > 0.0 ? 1.0 / largest : HUGE_VAL;
}

} // namespace

Status ray_start(const HolonomicFunction &f, const double *s, int m, double t_first,
                 double trace, RayStart &out) noexcept {
  double sigma = 0.0, largest = 0.0;
  if (!valid_ray(f, s, m, sigma, largest) || !(t_first > 0.0) || !(trace > 0.0))
    return Status::bad_argument;
  out.t = std::fmin(t_first, trace / sigma);
  if (f.equations == Equations::f21) {
    double widest = 0.0;
    for (int i = 0; i < m; ++i) widest = std::fmax(widest, std::fabs(s[i]));
    out.t = std::fmin(out.t, 0.1 / widest);
  }
  if (!out.G.allocate(std::size_t{1} << m)) return Status::out_of_memory;
  return start_vector(f, s, m, out.t, out.G.data(), out.relative_error);
}

Status integrate_ray(const HolonomicFunction &f, const double *s, int m, const RayStart &start,
                     const double *t_out, int count, const RayOptions &o, RayPoint *out,
                     RayResult &result) noexcept {
  result = RayResult{};
  double sigma = 0.0, largest = 0.0;
  if (!valid_ray(f, s, m, sigma, largest) || count < 1 || !(o.rtol > 0.0) ||
      start.G.size() != (std::size_t{1} << m))
    return Status::bad_argument;
  for (int k = 0; k < count; ++k)
    if (!(t_out[k] >= start.t) || !std::isfinite(t_out[k]) || (k > 0 && t_out[k] < t_out[k - 1]))
      return Status::bad_argument;
  const unsigned n = 1u << m;
  PfaffianSystem system;
  Buffer<double> work, y;
  // H, the seven stages, the trial vector, the error, the basis weights, their rates and the
  // plain vector.
  Extrapolation gbs;
  if (!system.prepare(m, f) || !work.allocate(13 * static_cast<std::size_t>(n)) ||
      !y.allocate(static_cast<std::size_t>(m)) ||
      (o.integrator == Integrator::extrapolation && !gbs.prepare(n)))
    return Status::out_of_memory;
  double *H = work.data();
  double *k1 = H + n, *k2 = k1 + n, *k3 = k2 + n, *k4 = k3 + n, *k5 = k4 + n, *k6 = k5 + n,
         *k7 = k6 + n, *trial = k7 + n, *err = trial + n;
  const RayGrowth growth(f, s, m);
  const double shift = growth.shift();
  // The points short of the singular point; the rest are not reached.
  const double end = singular_point(f, largest);
  int reachable = 0;
  while (reachable < count && t_out[reachable] < end) ++reachable;
  double t = start.t;
  double *weight = err + n;
  basis_weights(t, s, m, weight, nullptr);
  for (unsigned S = 0; S < n; ++S) H[S] = start.G[S] * weight[S];
  result.start_error = start.relative_error;
  for (int k = 0; k < count; ++k) out[k] = RayPoint{};
  if (reachable < count) {
    result.outcome = RayOutcome::singular;
    count = reachable;
    if (count == 0) return Status::ok;
  }
  double scale = largest_magnitude(H, n);
  if (!(scale > 0.0) || !std::isfinite(scale)) {
    result.outcome = RayOutcome::lost;
    return Status::ok;
  }
  for (unsigned S = 0; S < n; ++S) H[S] = H[S] / scale;
  // log F = log H[0] + L(t) + shift log t + log_scale.
  // The running sum is compensated (Knuth's two-sum keeps what each addition drops), so that
  // thousands of steps add no more than a few units of its last place.
  double log_scale = std::log(scale) - growth.linear(t) - shift * std::log(t), log_scale_low = 0.0;
  ScaledRay rhs(system, s, y.data(), growth, weight, err + 2 * n, err + 3 * n);
  rhs(t, H, k1);
  double h = 0.01 * t;
  int next = 0;
  auto record = [&](double at) {
    while (next < count && t_out[next] <= at) {
      const double log_h = std::log(std::fabs(H[0])), log_t = shift * std::log(at);
      const double linear = growth.linear(at);
      out[next].log_abs = log_h + linear + log_t + (log_scale + log_scale_low);
      out[next].rounding = 2.0 * DBL_EPSILON *
                           (std::fabs(log_h) + linear + std::fabs(log_t) + std::fabs(log_scale));
      out[next].sign = H[0] > 0.0 ? 1.0 : (H[0] < 0.0 ? -1.0 : 0.0);
      for (int i = 0; i < m; ++i) {
        const double y_i = at * s[i];
        out[next].gradient[i] = H[1u << i] / ((y_i / (kappa + std::fabs(y_i))) * H[0]);
      }
      ++next;
    }
  };
  record(t);
  while (next < count) {
    if (result.steps >= o.max_steps) {
      result.outcome = RayOutcome::step_limit;
      return Status::ok;
    }
    const double target = t_out[next];
    const double proposed = h;
    bool lands = false;
    if (t + h >= target) {
      h = target - t;
      lands = true;
    }
    if (!(h > 1e-14 * t)) {
      result.outcome = RayOutcome::lost;
      return Status::ok;
    }
    const double t_new = lands ? target : t + h;
    double ratio = 0.0, exponent = 0.2;
    if (o.integrator == Integrator::extrapolation) {
      int column = 0;
      gbs.step(rhs, t, h, t_new, H, k1, o.rtol, trial, ratio, column);
      exponent = 1.0 / (2 * column - 1);
    } else {
      for (unsigned S = 0; S < n; ++S) trial[S] = H[S] + h * (a21 * k1[S]);
      rhs(t + c2 * h, trial, k2);
      for (unsigned S = 0; S < n; ++S) trial[S] = H[S] + h * (a31 * k1[S] + a32 * k2[S]);
      rhs(t + c3 * h, trial, k3);
      for (unsigned S = 0; S < n; ++S)
        trial[S] = H[S] + h * (a41 * k1[S] + a42 * k2[S] + a43 * k3[S]);
      rhs(t + c4 * h, trial, k4);
      for (unsigned S = 0; S < n; ++S)
        trial[S] = H[S] + h * (a51 * k1[S] + a52 * k2[S] + a53 * k3[S] + a54 * k4[S]);
      rhs(t + c5 * h, trial, k5);
      for (unsigned S = 0; S < n; ++S)
        trial[S] = H[S] + h * (a61 * k1[S] + a62 * k2[S] + a63 * k3[S] + a64 * k4[S] + a65 * k5[S]);
      rhs(t_new, trial, k6);
      for (unsigned S = 0; S < n; ++S)
        trial[S] = H[S] + h * (b1 * k1[S] + b3 * k3[S] + b4 * k4[S] + b5 * k5[S] + b6 * k6[S]);
      rhs(t_new, trial, k7);
      for (unsigned S = 0; S < n; ++S)
        err[S] = h * (e1 * k1[S] + e3 * k3[S] + e4 * k4[S] + e5 * k5[S] + e6 * k6[S] + e7 * k7[S]);
      const double size = std::fmax(1.0, largest_magnitude(trial, n));
      ratio = largest_magnitude(err, n) / (o.rtol * size);
    }
    if (!std::isfinite(ratio)) {
      if (!std::isfinite(largest_magnitude(H, n))) {
        result.outcome = RayOutcome::lost;
        return Status::ok;
      }
      h = 0.2 * h;
      ++result.rejected;
      continue;
    }
    // The step size for the next try: 0.9 ratio^(-1/(order + 1)), between 1/5 and 5 times
    // this one.
    const double factor =
        ratio == 0.0 ? 5.0 : std::fmin(5.0, std::fmax(0.2, 0.9 * std::pow(ratio, -exponent)));
    if (ratio > 1.0) {
      h = h * std::fmin(factor, 0.9);
      ++result.rejected;
      continue;
    }
    // Accepted: renormalise H and the last stage (the system is linear) together.
    t = t_new;
    const double norm = largest_magnitude(trial, n);
    if (!(norm > 0.0) || !std::isfinite(norm)) {
      result.outcome = RayOutcome::lost;
      return Status::ok;
    }
    for (unsigned S = 0; S < n; ++S) {
      H[S] = trial[S] / norm;
      k1[S] = k7[S] / norm;
    }
    if (o.integrator == Integrator::extrapolation) rhs(t, H, k1);
    const double added = std::log(norm), sum = log_scale + added, back = sum - log_scale;
    log_scale_low = log_scale_low + ((log_scale - (sum - back)) + (added - back));
    log_scale = sum;
    ++result.steps;
    record(t);
    // A step cut short to land on a point says nothing against the longer one proposed.
    h = lands ? std::fmax(h * factor, proposed) : h * factor;
  }
  return Status::ok;
}

} // namespace srx::detail
