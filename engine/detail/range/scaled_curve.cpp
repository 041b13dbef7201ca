#include "detail/range/scaled_curve.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "detail/memory/buffer.h"
#include "detail/numbers/scaled.h"
#include "detail/numbers/scaled_powers.h"
#include "detail/range/auto_degree.h"
#include "detail/range/extended.h"
#include "detail/range/pfq.h"
#include "detail/range/precision.h"
#include "detail/run/reference_engine.h"
#include "detail/series/partition_directory.h"
#include "detail/series/series_tables.h"
#include "detail/series/traversal.h"

namespace srx::detail {

namespace {

// Which series the curve follows: pFq(t X) of one argument (X = r.rows[0], r.x = 1_n, no
// prefactor), or the two-argument series at (t x, y) (x = r.x, y = r.rows[0]) with its
// prefactor exp(-2 t sum x). Either way the terms of degree d scale by t^d: C_k(t x) C_k(y) =
// t^|k| C_k(x) C_k(y), and the series at (t x, y) is the series at (x, t y), so the error model
// of (x, y) serves every point with the row t y.
enum class CurveKind { one_argument, two_arguments };

class Curve {
public:
  Curve(const Request &r, const double *t, std::size_t nt, const ExtendedOptions &o,
        std::size_t budget, ExtendedValue *out, CurveKind kind)
      : r_(r), t_(t), nt_(nt), o_(o), budget_(budget), out_(out), kind_(kind) {}

  Status run() noexcept {
    if (!pending_.allocate(nt_ + 1) || !predicted_.allocate(nt_ + 1)) return Status::out_of_memory;
    for (std::size_t j = 0; j < nt_; ++j) pending_[j] = j;
    npending_ = nt_;
    int d = o_.tol > 0.0 ? std::min(r_.max, auto_degree_start) : r_.max;
    for (;;) {
      if (Status s = sums_at(d); s != Status::ok) return s;
      finish_pending(d);
      if (npending_ == 0) return Status::ok;
      int predicted = 0;
      bool diverging = true;
      for (std::size_t j = 0; j < npending_; ++j) {
        const int p = predicted_[pending_[j]];
        diverging = diverging && p == diverging_terms;
        if (p < 0) predicted = -1;
        if (predicted >= 0) predicted = std::max(predicted, p);
      }
      if (diverging && r_.max == max_degree_limit && d >= 4096) return Status::too_large;
      d = next_probe_degree(d, predicted, r_.n, r_.max);
    }
  }

private:
  // The sums and magnitudes of X at degree d in Scaled, and the least degree of a pole.
  Status sums_at(int d) noexcept {
    Request sub = r_;
    sub.max = d;
    const std::size_t stride = static_cast<std::size_t>(d) + 1;
    std::size_t bytes = 0;
    if (!reference_call_bytes(sub, bytes) || bytes > budget_) return Status::too_large;
    PassASums pass_a;
    if (Status s = pass_a.allocate(sub); s != Status::ok) return s;
    if (!s_.allocate(stride) || !a_.allocate(stride) || !S_.allocate(stride) ||
        !A_.allocate(stride) || !tp_.allocate(stride))
      return Status::out_of_memory;
    const bool one = kind_ == CurveKind::one_argument;
    // The error model of the curve's points: that of the row given (the scale follows it).
    if (Status s = model_.prepare(sub); s != Status::ok) return s;
    if (!trow_.allocate(static_cast<std::size_t>(sub.n)) ||
        !tx_.allocate(static_cast<std::size_t>(sub.n)))
      return Status::out_of_memory;
    pole_ = INT_MAX;
    // A degree whose double pass was refused is followed by larger ones that would be refused
    // too (their evaluation holds every operation of the smaller one, and a larger bound):
    // from then on the sums are formed over Scaled directly.
    // A multiple of the identity takes the double pass with an exponent per degree, whose
    // sums, where it kept them exact, are those over Scaled bit for bit.
    if (!pass_a_refused_ && one && all_scalar_rows(sub)) {
      std::uint8_t exact = 0;
      int bound = 0;
      if (Status s = pfq_scalar_sums(sub, s_.data(), a_.data(), &exact, bound); s != Status::ok)
        return s;
      if (exact != 0) return Status::ok;
      // The passes below add their terms onto s_ and a_: the refused sums must not stay in,
      // except a NaN where alpha absorbs its own parts in double. There the pass over Scaled,
      // on the same significands, loses those parts too, and the NaN marks the point for the
      // evaluation again at the precision that holds them.
      const bool keep_nan = alpha_absorbs_its_parts(sub.alpha);
      for (std::size_t k = 0; k < stride; ++k)
        if (!(keep_nan && (s_[k].is_nan() || a_[k].is_nan()))) s_[k] = a_[k] = Scaled(0.0);
      pass_a_refused_ = true;
    }
    if (!pass_a_refused_) {
      int bound = 0;
      const PassA sums = pass_a.view();
      if (Status s = one ? pfq_pass_a(sub, sums, bound) : reference_pass_a(sub, sums, bound);
          s != Status::ok)
        return s;
      ExtendedContext c =
          one ? make_pfq_context(sub, sub.x, o_, bound) : make_extended_context(sub, o_, bound, 0);
      if (c.model_status != Status::ok) return c.model_status;
      c.tables_watched = true; // pfq_pass_a and reference_pass_a watch what they can
      ExtendedValue probe;
      if (finish_from_pass_a(c, 0, sums.coef, sums.abs, sums.flags[0], probe)) {
        for (std::size_t k = 0; k < stride; ++k) {
          s_[k] = Scaled(sums.coef[k]);
          a_[k] = Scaled(sums.abs[k]);
        }
        return Status::ok;
      }
      pass_a_refused_ = true;
    }
    return one ? pfq_scaled_sums(sub, s_.data(), a_.data(), pole_)
               : two_argument_scaled_sums(sub, s_.data(), a_.data(), pole_);
  }

  // The prefactor at t_j: 1 for one argument, else exp(-2 sum t_j x) as the evaluation at t_j x
  // forms it.
  Scaled prefactor_at(double t) noexcept {
    if (kind_ == CurveKind::one_argument) return Scaled(1.0);
    for (int m = 0; m < r_.n; ++m) tx_[static_cast<std::size_t>(m)] = t * r_.x[m];
    return scaled_prefactor(tx_.data(), r_.n);
  }

  // Every pending t_j finished from the sums at d; those whose evaluation is final leave.
  void finish_pending(int d) noexcept {
    std::size_t kept = 0;
    for (std::size_t m = 0; m < npending_; ++m) {
      const std::size_t j = pending_[m];
      scaled_powers(t_[j], d, tp_.data());
      Scaled S(0.0);
      for (int k = 0; k <= d; ++k) {
        S_[k] = s_[k] * tp_[k];
        A_[k] = a_[k] * tp_[k];
        S = S_[k] + S;
      }
      ExtendedValue v;
      for (int m = 0; m < r_.n; ++m) trow_[m] = t_[j] * r_.rows[0][m];
      finish_scaled_row(S_.data(), A_.data(), d, prefactor_at(t_[j]), o_.tol, pole_, model_,
                        trow_.data(), v);
      if (v.degree < d || v.converged || v.rounding_limited || std::isnan(v.value) ||
          d >= r_.max) {
        out_[j] = v;
        continue;
      }
      predicted_[j] = predict(d, S);
      pending_[kept++] = j;
    }
    npending_ = kept;
  }

  int predict(int d, Scaled S) const noexcept {
    const int w = std::max(1, d / 8), k1 = d - std::max(w, d / 4);
    if (d < 4 || k1 - w < 0) return -1;
    const int at[4] = {k1 - w, k1, d - w, d};
    double la[4];
    for (int i = 0; i < 4; ++i) la[i] = A_[at[i]].log_abs();
    return predicted_stop_degree_log(la, d, S.log_abs(), o_.tol, r_.max);
  }

  const Request r_;
  const double *t_;
  std::size_t nt_;
  ExtendedOptions o_;
  std::size_t budget_;
  ExtendedValue *out_;
  Buffer<std::size_t> pending_;
  Buffer<int> predicted_;
  std::size_t npending_ = 0;
  int pole_ = INT_MAX;
  bool pass_a_refused_ = false;
  Buffer<Scaled> s_, a_, S_, A_, tp_;
  ErrorModel model_;
  Buffer<double> trow_; // t_j times the row
  Buffer<double> tx_;   // t_j x, for the prefactor
  CurveKind kind_;
};

Status check_curve(const Request &r, const double *t, std::size_t nt, const ExtendedOptions &o,
                   const ExtendedValue *out) noexcept {
  if (r.nrows != 1 || (nt > 0 && (t == nullptr || out == nullptr))) return Status::bad_argument;
  for (std::size_t j = 0; j < nt; ++j)
    if (!(t[j] >= 0.0) || !std::isfinite(t[j])) return Status::bad_argument;
  if (Status s = check_extended_options(o); s != Status::ok) return s;
  return o.digits > 0 ? Status::unavailable : Status::ok;
}

} // namespace

namespace {

// The curve's series taken at 2^e v instead of v, 2^e the power of two at or below the largest
// t, and the points at t_j / 2^e: scaling by a power of two is exact, so every point and every
// product t_j v_m is the same, while the terms of the series are those near the largest point
// (within 2^k at degree k) rather than those of v, which far out fall below the range of a
// double (the double pass would then give way to the pass over Scaled). Left as given when
// any of it would not be exact.
struct Rescaled {
  Buffer<double> v, t;
  bool done = false;

  void make(const double *v0, int n, const double *t0, std::size_t nt) noexcept {
    double top = 0.0;
    for (std::size_t j = 0; j < nt; ++j) top = t0[j] > top ? t0[j] : top;
    if (!(top > 0.0) || !std::isfinite(top)) return;
    const int e = std::ilogb(top);
    if (e == 0 || !v.allocate(static_cast<std::size_t>(n)) || !t.allocate(nt)) return;
    for (int m = 0; m < n; ++m) {
      v[static_cast<std::size_t>(m)] = std::ldexp(v0[m], e);
      if (!std::isfinite(v[static_cast<std::size_t>(m)]) ||
          std::ldexp(v[static_cast<std::size_t>(m)], -e) != v0[m])
        return;
    }
    for (std::size_t j = 0; j < nt; ++j) {
      t[j] = std::ldexp(t0[j], -e);
      if (std::ldexp(t[j], e) != t0[j]) return;
    }
    done = true;
  }
};

} // namespace

Status pfq_curve(const Request &r, const double *t, std::size_t nt, const ExtendedOptions &o,
                 std::size_t budget, ExtendedValue *out) noexcept {
  if (Status s = check_curve(r, t, nt, o, out); s != Status::ok || nt == 0) return s;
  Rescaled at;
  at.make(r.rows[0], r.n, t, nt);
  const double *row = at.done ? at.v.data() : r.rows[0];
  Request q = r;
  q.rows = &row;
  Curve curve(q, at.done ? at.t.data() : t, nt, o, budget, out, CurveKind::one_argument);
  return curve.run();
}

Status extended_curve(const Request &r, const double *t, std::size_t nt, const ExtendedOptions &o,
                      std::size_t budget, ExtendedValue *out) noexcept {
  if (Status s = check_curve(r, t, nt, o, out); s != Status::ok || nt == 0) return s;
  Rescaled at;
  at.make(r.x, r.n, t, nt);
  Request q = r;
  if (at.done) q.x = at.v.data();
  Curve curve(q, at.done ? at.t.data() : t, nt, o, budget, out, CurveKind::two_arguments);
  return curve.run();
}

} // namespace srx::detail
