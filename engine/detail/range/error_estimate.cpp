#include "detail/range/error_estimate.h"

#include <cfloat>
#include <cmath>

#include "detail/series/partition_directory.h"
#include "detail/series/series_tables.h"
#include "detail/series/traversal.h"

namespace srx::detail {

namespace {

// Above this many variables the partition counts m_k are bounded by the unrestricted partition
// number instead: p(k) < e^(pi sqrt(2k/3)).
constexpr int exact_partition_count_parts = 64;

bool sign_definite(const double *v, int n) noexcept {
  bool pos = false, neg = false;
  for (int m = 0; m < n; ++m) {
    if (v[m] > 0.0) pos = true;
    if (v[m] < 0.0) neg = true;
  }
  return !(pos && neg);
}

// max |v_m|; NaN when some entry is NaN.
double largest_magnitude(const double *v, int n) noexcept {
  double m = 0.0;
  for (int k = 0; k < n; ++k) {
    const double a = std::fabs(v[k]);
    if (std::isnan(a)) return a;
    if (a > m) m = a;
  }
  return m;
}

} // namespace

double alpha_condition(double alpha) noexcept {
  const double a = std::fabs(alpha);
  if (!(a > 0.0)) return HUGE_VAL;
  return a >= 1.0 ? a : 1.0 / a; // inf for a subnormal alpha whose reciprocal overflows
}

bool ErrorModel::compute_weights(const Series &r) noexcept {
  const std::size_t count = static_cast<std::size_t>(r.max) + 1;
  if (!weights_.allocate(count)) return false;
  // m_k: partitions of k into at most n parts = partitions of k into parts of size at most n.
  const int parts = r.n < r.max ? r.n : r.max;
  // The choice depends on n alone, so that w_k does not depend on the truncation degree.
  const bool exact = r.n <= exact_partition_count_parts;
  double *m = weights_.data();
  m[0] = 1.0;
  if (exact) {
    for (int s = 1; s <= parts; ++s)
      for (int k = s; k <= r.max; ++k) m[k] += m[k - s];
  } else {
    for (int k = 1; k <= r.max; ++k) m[k] = std::exp(3.14159265358979 * std::sqrt(2.0 * k / 3.0));
  }
  const double cond = alpha_condition(r.alpha);
  for (int k = 0; k <= r.max; ++k)
    m[k] = cond * (4.0 + static_cast<double>(k) + static_cast<double>(r.n) + std::sqrt(m[k]));
  return true;
}

bool ErrorModel::find_near_poles(const Request &r) noexcept {
  // At most one box per (q_i, row l) lies within 1/2 of a pole: contents of one row are 1 apart.
  std::size_t cap = 0;
  if (!checked_mul(static_cast<std::size_t>(r.nq), static_cast<std::size_t>(r.n), cap) ||
      !poles_.allocate(cap + 1))
    return false;
  for (int i = 0; i < r.nq; ++i) {
    const double q = r.q[i];
    if (!std::isfinite(q)) continue;
    for (int l = 1; l <= r.n; ++l) {
      const double shift = static_cast<double>(l - 1) / r.alpha; // c = j - 1 - shift
      // q + j - 1 - shift = 0 at j = t.
      const double t = 1.0 - q + shift;
      const double j = std::nearbyint(t);
      if (!(j >= 1.0)) continue;
      const double d = std::fabs(q + (j - 1.0) - shift);
      if (!(d < 0.5)) continue;
      poles_[npoles_++] = NearPole{static_cast<double>(l) * j, d == 0.0 ? HUGE_VAL : 0.5 / d};
    }
  }
  return true;
}

Status ErrorModel::evaluate_majorant(const Request &r) noexcept {
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  int w = 0;
  TableShape shape;
  if (!directory_size(r.max, r.n, w) || !shape.compute(r.n, r.max, w)) return Status::too_large;
  Buffer<double> ones;
  Buffer<Scaled> coef;
  if (!ones.allocate(static_cast<std::size_t>(r.n)) || !coef.allocate(stride) ||
      !majorant_.allocate(stride))
    return Status::out_of_memory;
  for (int m = 0; m < r.n; ++m) ones[m] = 1.0;
  const double *row = ones.data();
  Request sub = r;
  sub.x = ones.data();
  sub.rows = &row;
  sub.nrows = 1;
  BasicTraversal<Scaled> traversal;
  SeriesTables<Scaled> tables;
  if (!traversal.prepare(sub, w) ||
      !tables.prepare(sub, shape, Scaled(1.0),
                      SeriesSinks<Scaled>{coef.data(), majorant_.data(), nullptr}))
    return Status::out_of_memory;
  traversal.run(tables);
  return Status::ok;
}

// f(k) = prod |p_i + k| / (prod |q_i + k| (k + 1)), inf at a pole.
double one_variable_ratio(const Request &r, double k) noexcept {
  double f = 1.0 / (k + 1.0);
  for (int i = 0; i < r.np; ++i) f *= std::fabs(r.p[i] + k);
  for (int i = 0; i < r.nq; ++i) f /= std::fabs(r.q[i] + k);
  return std::isnan(f) ? HUGE_VAL : f;
}

bool ErrorModel::compute_ratio_sup(const Request &r) noexcept {
  const std::size_t count = static_cast<std::size_t>(r.max) + 1;
  if (!ratio_sup_.allocate(count)) return false;
  double reach = 0.0; // beyond every |p_i|, |q_i|
  for (int i = 0; i < r.np; ++i) reach = std::fmax(reach, std::fabs(r.p[i]));
  for (int i = 0; i < r.nq; ++i) reach = std::fmax(reach, std::fabs(r.q[i]));
  // From K1 on the ratio is below the decreasing bound g; below K1 it is taken as it is. K1
  // depends on the parameters alone, so the bound at a degree is the same whatever the
  // truncation degree.
  const double K1 = std::ceil(2.0 * reach) + 8.0;
  const bool bounded = r.np <= r.nq + 1 && K1 <= 1e7;
  auto g = [&](double k) {
    double v = 1.0 / (k + 1.0);
    for (int i = 0; i < r.np; ++i) v *= k + std::fabs(r.p[i]);
    for (int i = 0; i < r.nq; ++i) v /= k - std::fabs(r.q[i]);
    return v;
  };
  const double last = static_cast<double>(r.max);
  double cur = 0.0; // max of f over (k, K1)
  if (bounded)
    for (double k = last + 1.0; k < K1; k += 1.0) cur = std::fmax(cur, one_variable_ratio(r, k));
  for (int k = r.max; k >= 0; --k) {
    const double kd = static_cast<double>(k);
    if (!bounded) {
      ratio_sup_[k] = HUGE_VAL;
    } else if (kd >= K1) {
      ratio_sup_[k] = g(kd);
    } else {
      cur = std::fmax(cur, one_variable_ratio(r, kd));
      ratio_sup_[k] = std::fmax(cur, g(K1));
    }
  }
  return true;
}

Status ErrorModel::prepare(const Request &r) noexcept {
  max_ = r.max;
  n_ = r.n;
  alpha_ = r.alpha;
  x_bound_ = largest_magnitude(r.x, r.n);
  x_definite_ = sign_definite(r.x, r.n);
  npoles_ = 0;
  majorant_ = Buffer<Scaled>();
  ratio_sup_ = Buffer<double>();
  if (!compute_weights(r) || !find_near_poles(r)) return Status::out_of_memory;
  if (r.n == 1) return compute_ratio_sup(r) ? Status::ok : Status::out_of_memory;
  bool wanted = !(alpha_ > 0.0) || !x_definite_;
  for (int i = 0; i < r.nrows && !wanted; ++i)
    if (!sign_definite(r.rows[i], r.n)) wanted = true;
  return wanted ? evaluate_majorant(r) : Status::ok;
}

bool ErrorModel::prepare_weights(const Series &s) noexcept {
  max_ = s.max;
  n_ = s.n;
  alpha_ = s.alpha;
  return compute_weights(s);
}

double ErrorModel::pole_jump_after(int k, double r) const noexcept {
  double f = 1.0;
  for (std::size_t i = 0; i < npoles_; ++i) {
    const double ahead = poles_[i].degree - static_cast<double>(k);
    if (!(ahead > 0.0)) continue;
    // An exact pole ahead (an infinite jump) leaves the series without a sum, however small
    // the terms before it; A r^(ahead-1) is formed from logarithms where the power alone
    // would fall below the double range beside a large A.
    if (std::isinf(poles_[i].jump)) return HUGE_VAL;
    const double power = std::pow(r, ahead - 1.0);
    const double jump = power > 0.0 || !(r > 0.0)
                            ? poles_[i].jump * power
                            : std::exp(std::log(poles_[i].jump) + (ahead - 1.0) * std::log(r));
    f *= 1.0 + jump;
  }
  return f;
}

bool ErrorModel::row_sign_definite(const double *row) const noexcept {
  return sign_definite(row, n_);
}

bool ErrorModel::needs_majorant(const double *row) const noexcept {
  return !(alpha_ > 0.0) || !x_definite_ || !row_sign_definite(row);
}

TailTracker::TailTracker(const ErrorModel &m, const double *row) noexcept : m_(&m) {
  if (m.one_variable() && row != nullptr) {
    one_variable_ = true;
    scale_ = Scaled(m.x_bound()) * Scaled(std::fabs(row[0]));
    unknown_ = !scale_.is_finite();
    return;
  }
  use_majorant_ = row != nullptr && m.needs_majorant(row);
  if (!use_majorant_) return;
  B_ = m.majorant();
  scale_ = Scaled(m.x_bound()) * Scaled(largest_magnitude(row, m.n()));
  unknown_ = B_ == nullptr || !scale_.is_finite();
}

Scaled TailTracker::push(Scaled a_k) noexcept {
  ++k_;
  if (one_variable_) {
    if (unknown_ || a_k.is_nan()) return Scaled(HUGE_VAL);
    if (a_k.is_zero()) return Scaled(0.0);
    const double R = (scale_ * Scaled(m_->ratio_sup(k_))).to_double();
    if (!(R < 1.0)) return Scaled(HUGE_VAL);
    return a_k * Scaled(R / (1.0 - R));
  }
  Scaled b = a_k;
  bool ended = a_k.is_zero();
  if (use_majorant_ && !unknown_) {
    if (k_ > 0) power_ = power_ * scale_;
    const Scaled bound = power_ * B_[k_];
    ended = B_[k_].is_zero() || power_.is_zero();
    if (abs_less(b, bound) || bound.is_nan()) b = bound;
  }
  b_[0] = b_[1];
  b_[1] = b_[2];
  b_[2] = b;
  ended_[0] = ended_[1];
  ended_[1] = ended_[2];
  ended_[2] = ended;
  if (unknown_ || b.is_nan()) return Scaled(HUGE_VAL);
  if (ended) return Scaled(0.0);
  if (k_ == 0 || b_[1].is_zero()) return Scaled(HUGE_VAL);
  double r = (b_[2] / b_[1]).to_double();
  if (k_ >= 2 && !b_[0].is_zero()) {
    const double r2 = (b_[1] / b_[0]).to_double();
    // Ratios that still grow, as those of a hypergeometric series do toward their limit
    // (r_k = z (1 - C/k + ...)), are taken at that limit, about r_K + K (r_K - r_{K-1}).
    if (r > r2) r += static_cast<double>(k_) * (r - r2);
    else r = r2;
  }
  if (!(r < 1.0)) return Scaled(HUGE_VAL);
  // Twice the geometric tail: the degree sums of several variables mix partitions whose own
  // ratios differ, so that the ratio of two degrees at a low degree can still rise.
  Scaled tail = b * Scaled(2.0 * r / (1.0 - r));
  if (m_->has_near_poles()) tail = tail * Scaled(m_->pole_jump_after(k_, r));
  return tail;
}

ConvergenceVerdict convergence(Scaled tail, Scaled rounding, Scaled abs_value, Scaled tau) noexcept {
  ConvergenceVerdict v;
  const Scaled bound = tau * abs_value;
  // A value beyond the range of the exponent (infinite) is no value to converge to, whatever
  // its error.
  auto within = [&](Scaled e) {
    return bound.is_finite() && (e.is_zero() || (e.is_finite() && !abs_less(bound, e)));
  };
  v.converged_tail = within(tail);
  v.converged = v.converged_tail && within(tail + rounding);
  v.rounding_limited = v.converged_tail && !v.converged;
  return v;
}

double log_of_error(Scaled error) noexcept {
  if (error.is_nan()) return std::nan("");
  return error.log_abs();
}

} // namespace srx::detail
