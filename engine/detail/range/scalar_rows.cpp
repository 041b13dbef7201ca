#include "detail/range/scalar_rows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "detail/memory/buffer.h"
#include "detail/numbers/scaled.h"
#include "detail/numbers/scaled_powers.h"
#include "detail/range/auto_degree.h"
#include "detail/range/error_estimate.h"
#include "detail/range/extended.h"
#include "detail/range/pfq.h"
#include "detail/range/precision.h"
#include "detail/range/scalar_rows_planned.h"
#include "detail/run/reference_engine.h"

namespace srx::detail {

namespace {

// Without a ceiling of its own, the degree from which rows whose terms do not yet fall are
// given up (as for the rows with tables).
constexpr int divergence_degree = 4096;

// The degree sums s_k and magnitudes a_k (k = 0 .. d) of the one-argument series of x, the
// least degree of a pole, the coefficients' exponent bound, and whether they are pass A's
// double sums (else they were formed again over Scaled).
struct XSums {
  Buffer<Scaled> s, a;
  int pole = INT_MAX;
  int bound = 0;
  bool from_pass_a = false;
};

// The double sums serve the rows only when every degree's magnitude is a normal number with
// room to spare: a row c 1_n multiplies degree k by c^k, so a term that fell below the double
// range (negligible for the series of x alone) may dominate the row's value. A magnitude that
// is exactly 0 cannot tell a terminated series from an underflowed one either; both take the
// sums over Scaled.
bool all_normal(const double *mag, std::size_t count) noexcept {
  constexpr double lowest = 0x1p-968; // DBL_MIN with 54 bits to spare
  for (std::size_t k = 0; k < count; ++k)
    if (!(mag[k] >= lowest)) return false;
  return true;
}

Status x_sums(const Request &r, int d, XSums &out, const Plan *plan, std::size_t budget) noexcept {
  const std::size_t stride = static_cast<std::size_t>(d) + 1;
  Buffer<double> ones;
  PassASums pass_a;
  if (!ones.allocate(static_cast<std::size_t>(r.n))) return Status::out_of_memory;
  const double *x = r.x;
  Request q = r;
  q.x = ones.data();
  q.rows = &x;
  q.nrows = 1;
  q.max = d;
  if (Status s = pass_a.allocate(q); s != Status::ok) return s;
  if (!out.s.allocate(stride) || !out.a.allocate(stride)) return Status::out_of_memory;
  for (int m = 0; m < r.n; ++m) ones[static_cast<std::size_t>(m)] = 1.0;
  const PassA sums = pass_a.view();
  // With a recorded plan of this very series the tables of x come from its replay: the same
  // sums, magnitudes and flags without the strips' traversal. An x that is itself a multiple
  // of the identity takes no tables at all.
  const bool planned = plan != nullptr && plan->max() == d && plan->n() == r.n &&
                       !scalar_argument(x, r.n) &&
                       planned_x_pass_a(*plan, q, x, sums, out.bound, budget) == Status::ok;
  if (!planned) {
    if (Status s = pfq_pass_a(q, sums, out.bound); s != Status::ok) return s;
  }
  const ExtendedContext c = make_pfq_context(q, ones.data(), ExtendedOptions{}, out.bound);
  if (c.model_status != Status::ok) return c.model_status;
  ExtendedValue probe;
  out.from_pass_a = all_normal(sums.abs, stride) &&
                    finish_from_pass_a(c, 0, sums.coef, sums.abs, sums.flags[0], probe);
  if (out.from_pass_a) {
    out.pole = INT_MAX;
    for (std::size_t k = 0; k < stride; ++k) {
      out.s[k] = Scaled(sums.coef[k]);
      out.a[k] = Scaled(sums.abs[k]);
    }
    return Status::ok;
  }
  return pfq_scaled_sums(q, out.s.data(), out.a.data(), out.pole);
}

// What finishing rows from the sums of x needs beside them.
class RowFinisher {
public:
  Status prepare(const Request &r, int max) noexcept {
    const std::size_t stride = static_cast<std::size_t>(max) + 1;
    if (!S_.allocate(stride) || !A_.allocate(stride) || !cp_.allocate(stride) ||
        !ap_.allocate(stride))
      return Status::out_of_memory;
    prefactor_ = scaled_prefactor(r.x, r.n);
    Request at = r;
    at.max = max;
    return model_.prepare(at);
  }

  // Row y = c 1_n from the sums of x at degree d: s_k c^k and a_k |c|^k.
  void finish(const XSums &xs, int d, const double *y, double tol, ExtendedValue &out) noexcept {
    const double c = y[0];
    scaled_powers(c, d, cp_.data());
    scaled_powers(std::fabs(c), d, ap_.data());
    for (int k = 0; k <= d; ++k) {
      S_[k] = xs.s[k] * cp_[k];
      A_[k] = xs.a[k] * ap_[k];
    }
    finish_scaled_row(S_.data(), A_.data(), d, prefactor_, tol, xs.pole, model_, y, out);
  }

  // The stopping degree the magnitudes of the row last finished predict (auto_degree.h).
  int predict(int d, const ExtendedValue &v, double tol, int ceiling) const noexcept {
    const int w = std::max(1, d / 8), k1 = d - std::max(w, d / 4);
    if (d < 4 || k1 - w < 0 || !(v.log_abs > -HUGE_VAL)) return -1;
    const int at[4] = {k1 - w, k1, d - w, d};
    double la[4];
    for (int i = 0; i < 4; ++i) la[i] = A_[at[i]].log_abs();
    // The sum without the prefactor: log|value| - log|P|.
    return predicted_stop_degree_log(la, d, v.log_abs - prefactor_.log_abs(), tol, ceiling);
  }

private:
  Buffer<Scaled> S_, A_, cp_, ap_;
  Scaled prefactor_;
  ErrorModel model_;
};

bool final_at(const ExtendedValue &v, int d, int ceiling) noexcept {
  return v.degree < d || v.converged || v.rounding_limited || std::isnan(v.value) ||
         d >= ceiling;
}

} // namespace

bool scalar_shortcut(const ExtendedOptions &o, const double *x, int n) noexcept {
  if (o.digits > 0) return false;
  for (int m = 0; m < n; ++m)
    if (!std::isfinite(x[m])) return false;
  return true;
}

bool scalar_argument(const double *row, int n) noexcept {
  for (int m = 1; m < n; ++m)
    if (!(row[m] == row[0])) return false;
  return std::isfinite(row[0]);
}

bool scalar_rows_bytes(const Request &r, int max, std::size_t &bytes) noexcept {
  Request one = r;
  one.max = max;
  one.nrows = 1;
  std::size_t sums = 0;
  // The tables of x, and per degree two doubles and eight Scaled values of sums and powers.
  return reference_call_bytes(one, bytes) &&
         checked_mul(static_cast<std::size_t>(max) + 1, 2 * sizeof(double) + 8 * sizeof(Scaled),
                     sums) &&
         checked_add(bytes, sums, bytes);
}

Status scalar_rows_extended(const Request &r, const ExtendedOptions &o, std::size_t budget,
                            ExtendedValue *out, int &coefficient_exponent_bound,
                            const Plan *plan) noexcept {
  std::size_t bytes = 0;
  if (!scalar_rows_bytes(r, r.max, bytes) || bytes > budget) return Status::too_large;
  XSums xs;
  RowFinisher f;
  if (Status s = x_sums(r, r.max, xs, plan, budget); s != Status::ok) return s;
  if (Status s = f.prepare(r, r.max); s != Status::ok) return s;
  coefficient_exponent_bound = xs.bound;
  for (std::size_t i = 0; i < static_cast<std::size_t>(r.nrows); ++i)
    f.finish(xs, r.max, r.rows[i], o.tol, out[i]);
  return Status::ok;
}

Status scalar_rows_auto_degree(const Request &r, const ExtendedOptions &o, std::size_t budget,
                               ExtendedValue *out, const Plan *plan) noexcept {
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  Buffer<std::size_t> pending;
  Buffer<int> predicted;
  if (!pending.allocate(nrows + 1) || !predicted.allocate(nrows + 1)) return Status::out_of_memory;
  for (std::size_t i = 0; i < nrows; ++i) pending[i] = i;
  std::size_t npending = nrows;
  int d = std::min(r.max, auto_degree_start);
  for (;;) {
    std::size_t bytes = 0;
    if (!scalar_rows_bytes(r, d, bytes) || bytes > budget) return Status::too_large;
    XSums xs;
    RowFinisher f;
    if (Status s = x_sums(r, d, xs, plan, budget); s != Status::ok) return s;
    if (Status s = f.prepare(r, d); s != Status::ok) return s;
    std::size_t kept = 0;
    for (std::size_t j = 0; j < npending; ++j) {
      const std::size_t i = pending[j];
      ExtendedValue v;
      f.finish(xs, d, r.rows[i], o.tol, v);
      if (!final_at(v, d, r.max)) {
        predicted[i] = f.predict(d, v, o.tol, r.max);
        pending[kept++] = i;
        continue;
      }
      // Sums formed over Scaled at d may differ in their last bits from the double sums that
      // the evaluation at the stopping degree itself would take: that evaluation decides.
      if (!xs.from_pass_a && v.degree < d) {
        Request own = r;
        own.max = v.degree;
        own.rows = r.rows + i;
        own.nrows = 1;
        int bound = 0;
        if (Status s = scalar_rows_extended(own, o, budget, &v, bound, plan); s != Status::ok)
          return s;
      }
      out[i] = v;
    }
    npending = kept;
    if (npending == 0) return Status::ok;
    int next = 0;
    bool diverging = true;
    for (std::size_t j = 0; j < npending; ++j) {
      const int p = predicted[pending[j]];
      diverging = diverging && p == diverging_terms;
      if (p < 0) next = -1;
      if (next >= 0) next = std::max(next, p);
    }
    if (diverging && r.max == max_degree_limit && d >= divergence_degree) return Status::too_large;
    d = next_probe_degree(d, next, r.n, r.max);
  }
}

Status scalar_rows_finished(const Request &r, const ExtendedOptions &o, std::size_t budget,
                            ExtendedValue *out, const Plan *plan) noexcept {
  int bound = 0;
  const Status s = o.tol > 0.0 ? scalar_rows_auto_degree(r, o, budget, out, plan)
                               : scalar_rows_extended(r, o, budget, out, bound, plan);
  if (s != Status::ok) return s;
  // Without a digit request (the shortcut's condition) this marks the rows of NaN input and
  // evaluates the false poles again; each row keeps its own stopping degree.
  return refine_to_digits(r, o, bound, out, Prefactor::of_x, budget);
}

} // namespace srx::detail
