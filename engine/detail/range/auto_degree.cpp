#include "detail/range/auto_degree.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "detail/memory/buffer.h"
#include "detail/memory/row_sums.h"
#include "detail/memory/storage_limit.h"
#include "detail/numbers/scaled.h"
#include "detail/range/extended.h"
#include "detail/range/pfq.h"
#include "detail/range/precision.h"
#include "detail/range/scalar_rows.h"
#include "detail/run/reference_engine.h"
#include "detail/series/nan_input.h"

namespace srx::detail {

namespace {

// A prediction this close to the probe degree (as a multiple of it) is trusted for the next
// evaluation; one further away is approached by a probe at probe_share of it.
constexpr double near_prediction = 2.0;
constexpr double probe_share = 0.7;
// Without a ceiling, the degree from which rows whose terms do not yet fall are given up.
constexpr int divergence_degree = 4096;

// A row's evaluation is final at degree d: it stopped below d, converged at d, has no value
// (a pole) or d is the ceiling.
// A row short of converged only through rounding has found its degree too: its tail is
// within the tolerance.
bool final_at(const ExtendedValue &v, int d, int ceiling) noexcept {
  return v.degree < d || v.converged || v.rounding_limited || std::isnan(v.value) ||
         d >= ceiling;
}

// The rows index[0 .. count-1] of r as a request of their own at degree d.
Request rows_at(const Request &r, int d, const std::size_t *index, std::size_t count,
                const double **rows) noexcept {
  for (std::size_t j = 0; j < count; ++j) rows[j] = r.rows[index[j]];
  Request sub = r;
  sub.max = d;
  sub.rows = rows;
  sub.nrows = static_cast<int>(count);
  return sub;
}

// Row j of r alone.
Request one_row(const Request &r, std::size_t j) noexcept {
  Request sub = r;
  sub.rows = r.rows + j;
  sub.nrows = 1;
  return sub;
}

// The first degree K in 1 .. d at which the double sums of a row stop (the test of the
// extended evaluation on pass A's sums), or -1.
// The tail is the error model's for the row y.
int double_stop_degree(const double *coef, const double *mag, int d, double tol,
                       const ErrorModel &model, const double *y) noexcept {
  Scaled S(0.0);
  const Scaled tau(tol);
  TailTracker tracker(model, y);
  for (int k = 0; k <= d; ++k) {
    if (!std::isfinite(mag[k]) || !std::isfinite(coef[k])) return -1;
    S = Scaled(coef[k]) + S;
    const Scaled tail = tracker.push(Scaled(mag[k]));
    if (k >= 1 && below(tail, tau * abs(S))) return k;
  }
  return -1;
}

// What a probe leaves of a pending row.
struct RowState {
  int predicted = -1; // -1: unknown
  int exact_at = -1;  // >= 0: to be evaluated in extended range at this degree (0 at MAX 0)
};

// Rows a probe at degree d treats together within the budget; 0 when not even one fits.
std::size_t probe_rows(const Request &r, int d, std::size_t budget, std::size_t pending) noexcept {
  Request one = r;
  one.max = d;
  one.nrows = 1;
  std::size_t bytes = 0, sums = 0;
  if (!reference_call_bytes(one, bytes) ||
      !checked_mul(2 * sizeof(double), static_cast<std::size_t>(d) + 1, sums) ||
      !checked_add(bytes, sums, bytes) || bytes > budget)
    return 0;
  return std::clamp<std::size_t>(budget / bytes, 1, pending);
}

// Per finished row, the degree of the evaluation it came from and that evaluation's bound on
// the coefficients' exponents (for the digit request).
struct Finished {
  int degree = -1;
  int bound = 0;
};

class AutoDegree {
public:
  AutoDegree(const Request &r, const ExtendedOptions &o, std::size_t budget, ExtendedValue *out,
             bool one_argument)
      : r_(r), o_(o), budget_(budget), out_(out), one_argument_(one_argument) {
    o_.digits = 0;
  }

  Status run(int digits) noexcept {
    const std::size_t nrows = static_cast<std::size_t>(r_.nrows);
    if (!ones_.allocate(static_cast<std::size_t>(r_.n)) || !pending_.allocate(nrows + 1) ||
        !state_.allocate(nrows + 1) ||
        !finished_.allocate(nrows + 1) || !rows_.allocate(nrows + 1) ||
        !scratch_.allocate(nrows + 1) || !refuted_.allocate(nrows + 1))
      return Status::out_of_memory;
    for (int m = 0; m < r_.n; ++m) ones_[static_cast<std::size_t>(m)] = 1.0;
    for (std::size_t i = 0; i < nrows; ++i) pending_[i] = i;
    npending_ = nrows;
    int d = std::min(r_.max, auto_degree_start);
    while (npending_ > 0) {
      if (Status s = probe(d); s != Status::ok) return s;
      if (Status s = evaluate_exact(); s != Status::ok) return s;
      if (npending_ == 0) break;
      int predicted = 0;
      bool diverging = true;
      for (std::size_t j = 0; j < npending_; ++j) {
        const int p = state_[pending_[j]].predicted;
        diverging = diverging && p == diverging_terms;
        if (p < 0) predicted = -1;
        if (predicted >= 0) predicted = std::max(predicted, p);
      }
      // Without a ceiling of its own, a series whose terms still do not fall after many
      // degrees is taken not to converge (rather than growing until the storage runs out).
      if (diverging && r_.max == max_degree_limit && d >= divergence_degree)
        return Status::too_large;
      d = next_probe_degree(d, predicted, r_.n, r_.max);
    }
    return digits > 0 || alpha_absorbs_its_parts(r_.alpha) ? refine(digits) : Status::ok;
  }

private:
  // Pass A at degree d for the pending rows, chunk by chunk: rows it finishes leave the list.
  Status probe(int d) noexcept {
    const std::size_t stride = static_cast<std::size_t>(d) + 1;
    const std::size_t chunk = probe_rows(r_, d, budget_, npending_);
    if (chunk == 0) return Status::too_large;
    RowSums<double> sums;
    if (Status s = sums.allocate(chunk, d); s != Status::ok) return s;
    std::size_t kept = 0;
    for (std::size_t first = 0; first < npending_; first += chunk) {
      const std::size_t count = std::min(chunk, npending_ - first);
      const std::size_t *index = pending_.data() + first;
      const Request sub = rows_at(r_, d, index, count, rows_.data());
      int bound = 0;
      const PassA pass_a{sums.coef(), sums.mag(), sums.flags()};
      if (Status s = one_argument_ ? pfq_pass_a(sub, pass_a, bound)
                                   : reference_pass_a(sub, pass_a, bound);
          s != Status::ok)
        return s;
      ExtendedContext c = one_argument_ ? make_pfq_context(sub, ones_.data(), o_, bound)
                                        : make_extended_context(sub, o_, bound, 0);
      c.tables_watched = true; // reference_pass_a and pfq_pass_a watch what they can
      if (c.model_status != Status::ok) return c.model_status;
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t i = index[j];
        const double *cj = sums.coef(j), *aj = sums.mag(j);
        RowState &st = state_[i];
        st = RowState{};
        ExtendedValue v;
        // pfq of a multiple of the identity is evaluated at a fixed degree from the pass with
        // an exponent per degree: its probe may take only sums that are those bit for bit.
        const bool finished = one_argument_ && all_scalar_rows(one_row(sub, j))
                                  ? finish_exactly_from_pass_a(c, j, cj, aj, pass_a.flags[j], v)
                                  : finish_from_pass_a(c, j, cj, aj, pass_a.flags[j], v);
        if (finished) {
          if (final_at(v, d, r_.max)) {
            out_[i] = v;
            finished_[i] = Finished{d, bound};
            continue;
          }
        } else {
          // A double stopping degree that an extended evaluation has already refuted is
          // replaced by the probe's own degree, so every row moves on.
          int K = double_stop_degree(cj, aj, d, o_.tol, c.model, sub.rows[j]);
          if (K > 0 && K <= refuted_[i]) K = d;
          if (K > 0 || d >= r_.max) st.exact_at = K > 0 ? K : d;
        }
        if (st.exact_at < 0) {
          double S = 0.0;
          for (std::size_t k = 0; k < stride; ++k) S = cj[k] + S;
          st.predicted = predicted_stop_degree(aj, d, std::fabs(S), o_.tol, r_.max);
        }
        pending_[kept++] = i;
      }
    }
    npending_ = kept;
    return Status::ok;
  }

  // The pending rows a probe marked for an extended evaluation at their own stopping degree,
  // in groups of equal degree. A row that does not stop there after all stays pending, with
  // a prediction just beyond it.
  Status evaluate_exact() noexcept {
    std::sort(pending_.data(), pending_.data() + npending_,
              [this](std::size_t a, std::size_t b) {
                return state_[a].exact_at != state_[b].exact_at
                           ? state_[a].exact_at < state_[b].exact_at
                           : a < b;
              });
    std::size_t kept = 0, j = 0;
    while (j < npending_ && state_[pending_[j]].exact_at < 0) pending_[kept++] = pending_[j++];
    while (j < npending_) {
      const int K = state_[pending_[j]].exact_at;
      std::size_t e = j;
      while (e < npending_ && state_[pending_[e]].exact_at == K) ++e;
      const std::size_t count = e - j;
      Buffer<ExtendedValue> got;
      if (!got.allocate(count)) return Status::out_of_memory;
      int bound = 0;
      // The rows of one degree in chunks that fit the budget, as the probes take them.
      const std::size_t chunk = probe_rows(r_, K, budget_, count);
      if (chunk == 0) return Status::too_large;
      for (std::size_t first = 0; first < count; first += chunk) {
        const std::size_t here = std::min(chunk, count - first);
        const Request sub = rows_at(r_, K, pending_.data() + j + first, here, rows_.data());
        if (Status s = one_argument_
                           ? pfq_extended(sub, o_, got.data() + first, bound, budget_)
                           : extended_without_digits(sub, o_, got.data() + first, bound, budget_);
            s != Status::ok)
          return s;
      }
      for (std::size_t m = 0; m < count; ++m) {
        const std::size_t i = pending_[j + m];
        if (final_at(got[m], K, r_.max)) {
          out_[i] = got[m];
          finished_[i] = Finished{K, bound};
        } else {
          state_[i] = RowState{K + 1, -1};
          refuted_[i] = K;
          pending_[kept++] = i;
        }
      }
      j = e;
    }
    npending_ = kept;
    return Status::ok;
  }

  // The digit request, for the rows of each evaluation degree together.
  Status refine(int digits) noexcept {
    const std::size_t nrows = static_cast<std::size_t>(r_.nrows);
    for (std::size_t i = 0; i < nrows; ++i) pending_[i] = i;
    std::sort(pending_.data(), pending_.data() + nrows, [this](std::size_t a, std::size_t b) {
      return finished_[a].degree != finished_[b].degree ? finished_[a].degree < finished_[b].degree
                                                        : a < b;
    });
    ExtendedOptions o = o_;
    o.digits = digits;
    for (std::size_t j = 0; j < nrows;) {
      const Finished f = finished_[pending_[j]];
      std::size_t e = j;
      while (e < nrows && finished_[pending_[e]].degree == f.degree) ++e;
      const std::size_t count = e - j;
      for (std::size_t m = 0; m < count; ++m) scratch_[m] = out_[pending_[j + m]];
      const Request sub = rows_at(r_, f.degree, pending_.data() + j, count, rows_.data());
      const Prefactor prefactor = one_argument_ ? Prefactor::none : Prefactor::of_x;
      if (Status s = refine_to_digits(sub, o, f.bound, scratch_.data(), prefactor, budget_);
          s != Status::ok)
        return s;
      for (std::size_t m = 0; m < count; ++m) out_[pending_[j + m]] = scratch_[m];
      j = e;
    }
    return Status::ok;
  }

  const Request r_;
  ExtendedOptions o_;
  std::size_t budget_;
  ExtendedValue *out_;
  bool one_argument_;
  Buffer<double> ones_; // 1_n, the second argument of the one-argument series
  Buffer<std::size_t> pending_;
  std::size_t npending_ = 0;
  Buffer<RowState> state_;
  Buffer<Finished> finished_;
  Buffer<int> refuted_; // the last degree at which a row's extended evaluation did not stop
  Buffer<const double *> rows_;
  Buffer<ExtendedValue> scratch_;
};

} // namespace

int predicted_stop_degree(const double *a, int d, double scale, double tol, int ceiling) noexcept {
  if (d < 4 || !(scale > 0.0) || !std::isfinite(scale)) return -1;
  double la[4];
  const int w = std::max(1, d / 8), k1 = d - std::max(w, d / 4);
  if (k1 - w < 0) return -1;
  const int at[4] = {k1 - w, k1, d - w, d};
  for (int j = 0; j < 4; ++j) {
    if (!(a[at[j]] > 0.0) || !std::isfinite(a[at[j]])) return -1;
    la[j] = std::log(a[at[j]]);
  }
  return predicted_stop_degree_log(la, d, std::log(scale), tol, ceiling);
}

int predicted_stop_degree_log(const double *la, int d, double log_scale, double tol,
                              int ceiling) noexcept {
  if (d < 4 || !std::isfinite(log_scale) || !(tol > 0.0)) return -1;
  for (int j = 0; j < 4; ++j)
    if (!std::isfinite(la[j])) return -1;
  // Ratios averaged over a window of w degrees, at degrees k2 = d and k1 below it.
  const int w = std::max(1, d / 8);
  const int k2 = d, k1 = d - std::max(w, d / 4);
  if (k1 - w < 0) return -1;
  const double lr2 = (la[3] - la[2]) / w;
  const double lr1 = (la[1] - la[0]) / w;
  const double m2 = k2 - 0.5 * (w - 1), m1 = k1 - 0.5 * (w - 1);
  double beta = -(lr2 - lr1) / (std::log(m2) - std::log(m1));
  if (!(beta >= 0.0)) beta = 0.0;
  if (beta > 8.0) beta = 8.0;
  const double lc = lr2 + beta * std::log(m2);
  const double target = std::log(tol) + log_scale;
  double lak = la[3];
  double r_prev = std::exp(lr2);
  // The steps are bounded: the ratio falls below any level within a few multiples of d unless
  // beta is 0, where it is constant.
  const long long last = std::min<long long>(ceiling, 64LL * d + 100000);
  for (long long k = d + 1; k <= last; ++k) {
    const double lr = lc - beta * std::log(static_cast<double>(k));
    lak += lr;
    const double r = std::max(std::exp(lr), r_prev);
    r_prev = std::exp(lr);
    if (r < 1.0 && lak + std::log(r / (1.0 - r)) < target) return static_cast<int>(k);
    if (beta == 0.0 && lr >= 0.0) return diverging_terms;
  }
  return last >= ceiling ? ceiling : -1;
}

int next_probe_degree(int d, int predicted, int n, int ceiling) noexcept {
  // A probe short of the stopping degree K costs about (d/K)^n of the evaluation at K, so
  // probes grow by 2^(2/n) (at least 1.25) at a time: each costs at most about a quarter of
  // the next.
  const double growth = std::max(1.25, std::exp2(2.0 / std::max(n, 1)));
  const long long grown = static_cast<long long>(std::ceil(growth * d));
  long long next;
  if (predicted > 0 && predicted <= near_prediction * d)
    next = predicted;
  else if (predicted > 0)
    next = std::min(grown, static_cast<long long>(std::ceil(probe_share * predicted)));
  else
    next = grown;
  next = std::max<long long>(next, d + 1LL);
  return static_cast<int>(std::min<long long>(next, ceiling));
}

Status auto_degree_extended(const Request &r, const ExtendedOptions &o, std::size_t budget,
                            ExtendedValue *out, bool one_argument) noexcept {
  if (!(o.tol > 0.0)) return Status::bad_argument;
  if (Status s = check_extended_options(o); s != Status::ok) return s;
  if (r.nrows <= 0) return Status::ok;
  // Rows c 1_n of the two-argument series follow the one series of x (scalar_rows.h).
  if (!one_argument && scalar_shortcut(o, r.x, r.n)) {
    bool any = false;
    for (int i = 0; i < r.nrows && !any; ++i) any = scalar_argument(r.rows[i], r.n);
    if (any)
      return split_scalar_rows(
          r, out,
          [&](const Request &sub, ExtendedValue *got) noexcept {
            return auto_degree_extended(sub, o, budget, got, false);
          },
          [&](const Request &sub, ExtendedValue *got) noexcept {
            return scalar_rows_finished(sub, o, budget, got);
          });
  }
  // Rows of NaN input have no value at any degree: they take no part in finding the degrees
  // (they would never stop), and come back NaN at degree 0.
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  Buffer<std::uint8_t> no_value;
  if (!no_value.allocate(nrows)) return Status::out_of_memory;
  for (std::size_t i = 0; i < nrows; ++i) no_value[i] = 0;
  std::size_t without = 0;
  for_each_nan_row(r, r.x, r.rows, nrows, [&](std::size_t i) {
    no_value[i] = 1;
    without += 1;
  });
  if (without == 0) {
    AutoDegree run(r, o, budget, out, one_argument);
    return run.run(o.digits);
  }
  const std::size_t valid = nrows - without;
  Buffer<const double *> rows;
  Buffer<ExtendedValue> got;
  if (!rows.allocate(valid + 1) || !got.allocate(valid + 1)) return Status::out_of_memory;
  for (std::size_t i = 0, j = 0; i < nrows; ++i)
    if (no_value[i] == 0) rows[j++] = r.rows[i];
  if (valid > 0) {
    Request sub = r;
    sub.rows = rows.data();
    sub.nrows = static_cast<int>(valid);
    AutoDegree run(sub, o, budget, got.data(), one_argument);
    if (Status s = run.run(o.digits); s != Status::ok) return s;
  }
  for (std::size_t i = 0, j = 0; i < nrows; ++i) {
    if (no_value[i] == 0) {
      out[i] = got[j++];
    } else {
      out[i] = ExtendedValue{};
      out[i].degree = 0;
    }
  }
  mark_nan_rows(r, out);
  return Status::ok;
}

} // namespace srx::detail
