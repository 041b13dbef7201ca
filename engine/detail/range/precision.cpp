#include "detail/range/precision.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "detail/memory/buffer.h"
#include "detail/memory/row_sums.h"
#include "detail/numbers/double_double.h"
#include "detail/range/error_estimate.h"
#include "detail/range/extended.h"
#include "detail/run/parallel_for.h"
#include "detail/series/nan_input.h"
#include "detail/series/partition_directory.h"
#include "detail/numbers/scaled.h"
#include "detail/series/series_tables.h"
#include "detail/memory/storage_limit.h"
#include "detail/series/traversal.h"
#include "detail/series/variable_tables.h"
#include "detail/numbers/wide_float.h"

namespace srx::detail {

namespace {

// Rows of one tier evaluated together (one traversal serves them): as many as fit this budget.
constexpr std::size_t tier_budget_bytes = std::size_t{32} << 20;
constexpr double log2_of_10 = 3.32192809488736234787;
constexpr double ln_of_2 = 0.69314718055994530942;
// Bits beyond the estimate's own needs: a factor 16 of slack between estimate and target.
constexpr double margin_bits = 4.0;
// log2 of the double pass's rounding estimate per unit of weighted sum |terms| (2 u, u = 2^-53):
// the condition of a row is read from its double error estimate against it.
const double double_rounding_log2 = std::log2(double_rounding_multiple * double_unit_roundoff);

// ln 2 = 2 atanh(1/3) = 2 sum_j 3^-(2j+1) / (2j+1), to the working precision.
template <int L> WideFloat<L> compute_ln2() noexcept {
  using W = WideFloat<L>;
  const W third = W(1.0) / W(3.0), ninth = third * third;
  W power = third, sum(0.0);
  for (int j = 0; !power.is_zero(); ++j) {
    const W term = power / W(2.0 * j + 1.0);
    sum = sum + term;
    if (term.to_scaled().exponent() < -(W::bits + 8)) break;
    power = power * ninth;
  }
  return sum + sum;
}

template <int L> const WideFloat<L> &ln2_constant() noexcept {
  static const WideFloat<L> value = compute_ln2<L>();
  return value;
}

// e^(-2 (x_1 + ... + x_n)) at the working precision, and a bound on its relative error.
// y = k ln 2 + r with |r| <= ln 2 / 2; e^r = (e^(r/256))^256, the inner one by its Taylor
// series. The error of r is below 4|y| units (ln 2 and k ln 2 rounded), the series and the
// eight squarings add below 2^16 units: relative error <= (4|y| + 2^16) u.
template <int L> WideFloat<L> wide_prefactor(const double *x, int n, double &relative_error) noexcept {
  using W = WideFloat<L>;
  W sum(0.0);
  for (int k = 0; k < n; ++k) sum = sum + W(x[k]);
  const W y = -(sum + sum);
  const double yd = y.to_double();
  relative_error = 0.0;
  if (std::isnan(yd)) return W(yd);
  if (yd < -0x1p52) return W(0.0);
  if (yd > 0x1p52) return W(HUGE_VAL);
  const double k = std::nearbyint(yd / ln_of_2);
  const W r = (y - W(k) * ln2_constant<L>()).scaled_by_power_of_two(-8);
  W term(1.0), e(1.0);
  for (int j = 1; j < 4 * W::bits; ++j) {
    term = (term * r) / W(static_cast<double>(j));
    e = e + term;
    if (term.is_zero() || term.to_scaled().exponent() < -(W::bits + 8)) break;
  }
  for (int s = 0; s < 8; ++s) e = e * e;
  relative_error = (4.0 * std::fabs(yd) + 65536.0) * W::unit_roundoff();
  return e.scaled_by_power_of_two(static_cast<std::int64_t>(k));
}

double log2_of(Scaled v) noexcept { return v.log_abs() / ln_of_2; }

// Bits a tier needs for 10^-digits from an evaluation whose rounding estimate is 2^rounding_log2
// of |sum|, when that evaluation's estimate is 2^estimate_log2 per unit of condition: the
// condition is the ratio of the two, and the tier's rounding of multiple * u * condition must
// stay below 10^-digits with margin_bits to spare.
double bits_needed(double rounding_log2, double estimate_log2, int digits) noexcept {
  const double loss = rounding_log2 - estimate_log2; // log2 of the condition
  return (loss > 0.0 ? loss : 0.0) + digits * log2_of_10 + std::log2(tier_rounding_multiple) +
         margin_bits;
}

// What a tier's evaluation of a row says about the next step.
struct TierVerdict {
  bool rounding_misses = false; // the target is missed and more precision would help
  double bits = 0.0;            // the bits the row's condition asks for
};

// A row of a tier from its degree sums s and magnitudes a (k = 0 .. max), as the double pass
// finishes a row, with the tier's unit roundoff u and the prefactor's error bound; y is the row.
template <int L>
TierVerdict finish_tier_row(const WideFloat<L> *s, const WideFloat<L> *a, Scaled *mag, int max,
                            double u, const WideFloat<L> &P, double prefactor_error,
                            const ExtendedOptions &o, int pole_degree, const ErrorModel &model,
                            const double *y, ExtendedValue &out) noexcept {
  const Scaled tau = Scaled(o.tol > 0.0 ? o.tol : default_convergence);
  for (int k = 0; k <= max; ++k) mag[k] = a[k].to_scaled();
  const StoppedSum<WideFloat<L>> sum = sum_to_stop<WideFloat<L>>(s, mag, max, o.tol, model, y);
  const WideFloat<L> &S = sum.S;
  const Scaled tail = sum.tail;
  const int K = sum.K;
  TierVerdict verdict;
  if (pole_degree <= K || S.is_nan()) {
    set_nan(out, K);
    return verdict;
  }
  const Scaled S_abs = abs(S.to_scaled());
  const Scaled rounding = rounding_estimate(model, s, mag, K, u, tier_rounding_multiple);
  const Scaled V = (S * P).to_scaled();
  const Scaled absP = abs(P.to_scaled());
  // The rounding of the value returned: the prefactor's and the last rounding to a double.
  const Scaled rounding_error = rounding * absP + Scaled(prefactor_error + 0x1p-53) * abs(V);
  // A prefactor beyond the range of the exponent leaves the value 0 or infinite, its error
  // unknown.
  const bool known = prefactor_in_range(absP);
  const Scaled error = known ? tail * absP + rounding_error : Scaled(HUGE_VAL);
  const Scaled target = Scaled(std::pow(10.0, -o.digits));
  const bool meets = below(error, target * abs(V));
  const ConvergenceVerdict c = convergence(tail * absP, rounding_error, abs(V), tau);
  write_value(out, V, V.is_zero() ? 0.0 : (V.significand() < 0.0 ? -1.0 : 1.0), error, K);
  // With a digit request the request governs the whole error and tau the tail; without one
  // (a row evaluated here for its alpha alone) tau governs both, as in double.
  if (o.digits > 0) {
    out.converged = known && meets && c.converged_tail;
    out.rounding_limited =
        known && !out.converged && c.converged_tail && below(tail * absP, target * abs(V));
  } else {
    out.converged = known && c.converged;
    out.rounding_limited = known && c.rounding_limited;
  }
  // More precision helps where the rounding alone takes more than half the target.
  verdict.rounding_misses = !meets && !below(rounding_error, Scaled(0.5) * target * abs(V));
  verdict.bits = bits_needed(log2_of(rounding), log2_of(S_abs) + std::log2(tier_rounding_multiple) +
                                                    std::log2(u), o.digits);
  return verdict;
}

// A tier's sums as the WideFloat<L> that finishes them: exact for double-double into L = 2.
template <int L> const WideFloat<L> *as_wide(const WideFloat<L> *v, std::size_t, WideFloat<L> *) noexcept {
  return v;
}
template <int L>
const WideFloat<L> *as_wide(const DoubleDouble *v, std::size_t count, WideFloat<L> *to) noexcept {
  for (std::size_t k = 0; k < count; ++k) to[k] = WideFloat<L>(v[k].hi()) + WideFloat<L>(v[k].lo());
  return to;
}

// What the groups of one tier share; each group is one traversal over its rows.
template <int L> struct TierWork {
  const Request *r;
  const std::size_t *index;
  const ExtendedOptions *o;
  ExtendedValue *out;
  TierVerdict *verdicts;
  TableShape shape;
  int w;
  WideFloat<L> P;
  double prefactor_error;
  const ErrorModel *model;
};

// The rows index[first .. first+m-1] at precision T, finished in WideFloat<L>.
template <class T, int L>
Status evaluate_group(const TierWork<L> &k, std::size_t first, std::size_t m) noexcept {
  using W = WideFloat<L>;
  const Request &r = *k.r;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  Buffer<const double *> rows;
  Buffer<Scaled> mag;
  Buffer<W> widened;
  Buffer<T> sums;
  if (!rows.allocate(m) || !mag.allocate(stride) ||
      !widened.allocate(std::is_same_v<T, W> ? 1 : 2 * stride))
    return Status::out_of_memory;
  // The coefficient sums of the group's rows, then their magnitude sums.
  if (const Status s = allocate_by_degree(sums, 2 * m, r.max); s != Status::ok) return s;
  for (std::size_t j = 0; j < m; ++j) rows[j] = r.rows[k.index[first + j]];
  Request sub = r;
  sub.rows = rows.data();
  sub.nrows = static_cast<int>(m);
  T *coef = sums.data();
  T *abs_sums = sums.data() + m * stride;
  BasicTraversal<T> traversal;
  SeriesTables<T> tables;
  if (!traversal.prepare(sub, k.w) ||
      !tables.prepare(sub, k.shape, T(1.0), SeriesSinks<T>{coef, abs_sums, nullptr}))
    return Status::out_of_memory;
  traversal.run(tables);
  for (std::size_t j = 0; j < m; ++j) {
    const W *sj = as_wide<L>(coef + j * stride, stride, widened.data());
    const W *aj = as_wide<L>(abs_sums + j * stride, stride, widened.data() + stride);
    k.verdicts[first + j] =
        finish_tier_row<L>(sj, aj, mag.data(), r.max, T::unit_roundoff(), k.P, k.prefactor_error,
                           *k.o, traversal.pole_degree(), *k.model, rows[j],
                           k.out[k.index[first + j]]);
  }
  return Status::ok;
}

// The rows index[0 .. count-1] of r at precision T, finished in WideFloat<L>, in groups that
// fit the budget, the groups spread over o.threads threads (a row's result does not depend on
// the rows it shares a traversal with); verdicts[j] receives what row index[j] asks next.
template <class T, int L>
Status evaluate_tier(const Request &r, const std::size_t *index, std::size_t count,
                     const ExtendedOptions &o, const ErrorModel &model, Prefactor prefactor,
                     ExtendedValue *out, TierVerdict *verdicts,
                     std::size_t budget) noexcept {
  using W = WideFloat<L>;
  TierWork<L> k;
  k.r = &r;
  k.model = &model;
  k.index = index;
  k.o = &o;
  k.out = out;
  k.verdicts = verdicts;
  if (!directory_size(r.max, r.n, k.w) || !k.shape.compute(r.n, r.max, k.w))
    return Status::too_large;
  const std::size_t stride = static_cast<std::size_t>(r.max) + 1;
  std::size_t per_set = 0, per_row = 0;
  if (!values_per_variable_set(k.shape, per_set) ||
      !checked_add(per_set, 2 + 2 * stride, per_row) ||
      !checked_mul(per_row, sizeof(T) > sizeof(W) ? sizeof(T) : sizeof(W), per_row))
    return Status::too_large;
  const std::size_t threads = o.threads < 1 ? 1 : static_cast<std::size_t>(o.threads);
  const std::size_t room = budget / threads < tier_budget_bytes ? budget / threads : tier_budget_bytes;
  const Groups g = split_into_groups(count, room / per_row, o.threads);
  std::size_t whole = 0;
  if (!checked_mul(per_row, g.size + 1, whole) || !checked_mul(whole, g.workers, whole) ||
      !within_storage_cap(whole))
    return Status::too_large;
  if (prefactor == Prefactor::none) {
    k.P = W(1.0);
    k.prefactor_error = 0.0;
  } else {
    k.P = wide_prefactor<L>(r.x, r.n, k.prefactor_error);
  }
  return parallel_each(
      g.workers, g.count,
      [&](std::size_t j) noexcept {
        return evaluate_group<T, L>(k, g.first(j), g.length(j, count));
      },
      o.cancel);
}

Status evaluate_tier_rows(int tier, const Request &r, const std::size_t *index, std::size_t count,
                          const ExtendedOptions &o, const ErrorModel &m, Prefactor f,
                          ExtendedValue *out, TierVerdict *verdicts,
                          std::size_t budget) noexcept {
  switch (tier) {
  case 0: return evaluate_tier<DoubleDouble, 2>(r, index, count, o, m, f, out, verdicts, budget);
  case 1: return evaluate_tier<WideFloat<2>, 2>(r, index, count, o, m, f, out, verdicts, budget);
  case 2: return evaluate_tier<WideFloat<4>, 4>(r, index, count, o, m, f, out, verdicts, budget);
  case 3: return evaluate_tier<WideFloat<8>, 8>(r, index, count, o, m, f, out, verdicts, budget);
  default: return evaluate_tier<WideFloat<16>, 16>(r, index, count, o, m, f, out, verdicts, budget);
  }
}

// The first tier for a row of the double pass, or -1 when the row needs none: it meets
// 10^-digits or is at a pole. A row whose error is unknown (NaN, or infinite: an infinite
// tail hides how much rounding took) goes to a tier: the tier's estimate then says whether
// precision was what it lacked. lowest is 0 when the row may use double-double, else 1.
int first_tier(const ExtendedValue &v, int digits, int lowest) noexcept {
  if (std::isnan(v.value)) return -1;
  const double limit = -digits * log2_of_10;
  if (v.log_error == -HUGE_VAL) return -1; // exact
  if (std::isnan(v.log_error) || v.log_error == HUGE_VAL)
    return precision_tier_for(bits_needed(0.0, double_rounding_log2, digits), lowest);
  const double rel_log2 = (v.log_error - v.log_abs) / ln_of_2;
  if (rel_log2 <= limit) return -1;
  return precision_tier_for(bits_needed(rel_log2, double_rounding_log2, digits), lowest);
}

// Double-double carries 106 bits only while the low word stays a normal double, above
// 2^-969. The recurrences divide by the factors q_i + c, which come closest to 0 at the first
// box (c = 0, the parameter itself), and multiply by p_i + c alike: a parameter below 2^-400
// makes a ratio's partial products so small that their low words fall below the normal range,
// and the division by a small q_i then brings the digits lost there back to the size of the
// sum. alpha enters as alpha^|kappa| against its inverse powers in the tables: it must stay
// within 2^60 of 1 for the same reason.
bool parameters_keep_double_double_precision(const Request &r) noexcept {
  constexpr double smallest = 0x1p-400;
  auto fits = [&](const double *v, int count) {
    for (int k = 0; k < count; ++k)
      if (v[k] != 0.0 && !(std::fabs(v[k]) >= smallest)) return false;
    return true;
  };
  return fits(r.p, r.np) && fits(r.q, r.nq) && alpha_condition(r.alpha) <= 0x1p60;
}

// A row that meets the digit request in double: under the request, converged asks the tail
// alone to be within tau (the request governs the whole error).
void met_in_double(ExtendedValue &v) noexcept {
  if (std::isnan(v.value)) return;
  v.converged = v.converged || v.rounding_limited;
  v.rounding_limited = false;
}

} // namespace

int precision_tier_for(double bits, int lowest) noexcept {
  for (int t = lowest; t < precision_tier_count; ++t)
    if (bits <= precision_tier_bits[t]) return t;
  return precision_tier_count - 1;
}

namespace {

// Bits that keep the alpha part of the recurrences' sums, with a double's digits beyond.
double bits_beside_alpha(double alpha) noexcept {
  return std::log2(alpha_condition(alpha)) + 64.0;
}

// The rows without a value (NaN, or a magnitude beyond every range) whose input has one, where
// alpha absorbs its own parts in double: each evaluated again at the tier whose precision holds
// those parts, to its own degree, with its own error estimate (a true pole stays NaN). Whether
// the lost parts show as a 0/0 or as an overflow of a factor like 1/alpha^2 depends on the
// degree at which the double sums stop; both are the same false result.
Status evaluate_absorbed_rows(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                              Prefactor prefactor, std::size_t budget) noexcept {
  if (!alpha_absorbs_its_parts(r.alpha) || r.nrows <= 0) return Status::ok;
  const bool shared_nan = shared_input_nan(r, r.x);
  const int tier = precision_tier_for(bits_beside_alpha(r.alpha), 1);
  for (std::size_t i = 0; i < static_cast<std::size_t>(r.nrows); ++i) {
    const bool has_value = !std::isnan(out[i].value) && out[i].log_abs < HUGE_VAL;
    if (shared_nan || has_value || any_nan(r.rows[i], r.n)) continue;
    Request one = r;
    one.rows = r.rows + i;
    one.nrows = 1;
    if (out[i].degree >= 0 && out[i].degree < r.max) one.max = out[i].degree;
    ErrorModel model;
    if (Status s = model.prepare(one); s != Status::ok) return s;
    const std::size_t index = 0;
    TierVerdict verdict;
    if (Status s = evaluate_tier_rows(tier, one, &index, 1, o, model, prefactor, out + i,
                                      &verdict, budget);
        s != Status::ok)
      return s;
  }
  return Status::ok;
}

} // namespace

bool alpha_absorbs_its_parts(double alpha) noexcept {
  // alpha = 0 itself has no series (the recurrences divide by it).
  const double condition = alpha_condition(alpha);
  return alpha != 0.0 && std::isfinite(condition) && condition >= absorbing_alpha_condition;
}

Status refine_to_digits(const Request &r, const ExtendedOptions &o, int coefficient_exponent_bound,
                        ExtendedValue *out, Prefactor prefactor,
                        std::size_t budget) noexcept {
  // Rows of NaN input have no value, at any precision.
  mark_nan_rows(r, out);
  if (Status s = evaluate_absorbed_rows(r, o, out, prefactor, budget); s != Status::ok) return s;
  if (o.digits <= 0 || r.nrows <= 0) return Status::ok;
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  // Rows that meet the request in double cost one test each, and nothing is allocated for
  // them.
  std::size_t first_short = nrows;
  for (std::size_t i = 0; i < nrows && first_short == nrows; ++i) {
    if (first_tier(out[i], o.digits, 0) >= 0) first_short = i;
    else met_in_double(out[i]);
  }
  if (first_short == nrows) return Status::ok;
  Buffer<int> tier;
  Buffer<std::size_t> index;
  Buffer<TierVerdict> verdicts;
  if (!tier.allocate(nrows) || !index.allocate(nrows) || !verdicts.allocate(nrows))
    return Status::out_of_memory;
  ErrorModel model;
  if (Status s = model.prepare(r); s != Status::ok) return s;
  for (std::size_t i = 0; i < nrows; ++i) {
    tier[i] = i < first_short ? -1 : first_tier(out[i], o.digits, 0);
    if (tier[i] < 0) {
      if (i > first_short) met_in_double(out[i]);
      continue;
    }
    out[i].converged = false;
    // The tables matter up to the degree where the row's sum stopped, whatever the ceiling
    // (so that a row gets the same tier from a plan of any larger MAX).
    Request upto = r;
    if (out[i].degree >= 0 && out[i].degree < r.max) upto.max = out[i].degree;
    if (tier[i] == 0 && !(cofactors_below(upto, r.rows[i], coefficient_exponent_bound,
                                          double_double_cofactor_limit) &&
                          parameters_keep_double_double_precision(r)))
      tier[i] = 1;
    // Below the precision that holds alpha's parts the row is a false pole again.
    if (alpha_absorbs_its_parts(r.alpha))
      tier[i] = std::max(tier[i], precision_tier_for(bits_beside_alpha(r.alpha), 1));
  }
  for (int t = 0; t < precision_tier_count; ++t) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < nrows; ++i)
      if (tier[i] == t) index[count++] = i;
    if (count == 0) continue;
    if (Status s = evaluate_tier_rows(t, r, index.data(), count, o, model, prefactor, out,
                                      verdicts.data(), budget);
        s != Status::ok)
      return s;
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t i = index[j];
      tier[i] = -1;
      if (!verdicts[j].rounding_misses || t + 1 >= precision_tier_count) continue;
      const int wanted = precision_tier_for(verdicts[j].bits, 1);
      tier[i] = wanted > t ? wanted : t + 1;
    }
  }
  return Status::ok;
}

Status evaluate_at_tier(const Request &r, int tier, const ExtendedOptions &o, ExtendedValue &out,
                        Prefactor prefactor) noexcept {
  if (tier < 0 || tier >= precision_tier_count || r.nrows != 1) return Status::bad_argument;
  const std::size_t index = 0;
  TierVerdict verdict;
  ErrorModel model;
  if (Status s = model.prepare(r); s != Status::ok) return s;
  return evaluate_tier_rows(tier, r, &index, 1, o, model, prefactor, &out, &verdict,
                            static_cast<std::size_t>(-1));
}

} // namespace srx::detail
