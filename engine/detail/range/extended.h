// The extended-range evaluation.
//
// Pass A: the double evaluation without the prefactor in the terms (firstfac = 1, so that
// (Sy*1)*Sx is exactly Sy*Sx), with one more accumulator per degree for the sum of |terms|
// and the row's range flags. A row whose pass A met no range event, and whose inputs keep
// every table value and power well inside the double range, is finished from these sums.
// Pass B: every other row is evaluated again by the same generic recurrences over Scaled
// (a double significand with its own binary exponent), which rounds exactly as double
// wherever double stays in range; so a row gets the same bits from either pass unless pass A
// would have left the range.
//
// Finishing a row: the degree sums s_k and magnitudes a_k (k = 0 .. MAX), the stopping
// degree K (MAX, or with a tolerance the first K >= 1 whose tail estimate is below
// tol * |S_K|), S_K = sum of s_0 .. s_K in increasing degree, then value = S_K * P with the
// prefactor P = prod_k e^(-2 x_k) in Scaled, and error = (rounding + tail) * |P| with the
// tail and rounding of the error model (error_estimate.h).
#ifndef SERIX_DETAIL_EXTENDED_H
#define SERIX_DETAIL_EXTENDED_H

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <serix/serix_plan.hpp>

#include "detail/memory/buffer.h"
#include "detail/memory/row_sums.h"
#include "detail/run/reference_engine.h"
#include "detail/series/request.h"
#include "detail/series/series_tables.h"
#include "detail/series/traversal.h"
#include "detail/numbers/scaled.h"
#include "detail/range/error_estimate.h"

namespace srx::detail {


// The double pass's rounding estimate (error_estimate.h's rounding_estimate) counts
// double_rounding_multiple unit roundoffs of double per unit of weighted sum |terms|.
inline constexpr double double_unit_roundoff = 0.5 * DBL_EPSILON;
inline constexpr double double_rounding_multiple = 2.0;

// Pass A's output for nrows rows: coef and abs hold nrows*(MAX+1) values, flags nrows.
struct PassA {
  double *coef;
  double *abs;
  std::uint8_t *flags;
};

// The common part of pass A over `tables`, once the bytes are known to be within the cap:
// out zeroed, the tables prepared on its sinks (prepare(tables, sinks), false when storage
// cannot be had), one traversal in double, its own range events ORed into every row.
template <class Tables, class Prepare>
Status run_pass_a(const Request &r, int w, const PassA &out, int &coefficient_exponent_bound,
                  Tables &tables, Prepare prepare,
                  const std::atomic<bool> *cancel = nullptr) noexcept {
  const std::size_t nrows = static_cast<std::size_t>(r.nrows);
  const std::size_t count = nrows * (static_cast<std::size_t>(r.max) + 1);
  for (std::size_t k = 0; k < count; ++k) out.coef[k] = out.abs[k] = 0.0;
  for (std::size_t i = 0; i < nrows; ++i) out.flags[i] = 0;
  Traversal traversal;
  if (!traversal.prepare(r, w) || !prepare(tables, SeriesSinks<double>{out.coef, out.abs, out.flags}))
    return Status::out_of_memory;
  if (cancel == nullptr) {
    traversal.run(tables);
  } else {
    Stoppable<Tables> stoppable{tables, cancel};
    traversal.run(stoppable);
    if (cancel_requested(cancel)) return Status::cancelled;
  }
  // Tables that watch themselves settle what they saw once every partition is formed.
  if constexpr (requires { tables.watch_tables(); }) tables.watch_tables();
  for (std::size_t i = 0; i < nrows; ++i) out.flags[i] |= traversal.range_events();
  coefficient_exponent_bound = traversal.coefficient_exponent_bound();
  return Status::ok;
}

// Pass A by the reference engine: the traversal's own range events are ORed into every row;
// coefficient_exponent_bound receives the traversal's bound on its coefficients' exponents.
// Its tables are watched (series_tables.h): watched_underflow marks the rows they failed.
// cancel (may be null) is looked at before every partition (cancelled when set).
Status reference_pass_a(const Request &r, const PassA &out, int &coefficient_exponent_bound,
                        const std::atomic<bool> *cancel = nullptr) noexcept;

// The tail estimate after degree K from the magnitudes a_0 .. a_K: a_K r/(1 - r), r the larger
// of the last two ratios; 0 when a_K = 0 (the series has ended: every later partition contains
// one of degree K); infinite when the terms do not decrease.
Scaled tail_estimate(const Scaled *a, int K) noexcept;

// A row with no value (at a pole): NaN in value, log_abs, sign and error, not converged, the
// degree where the sum stopped.
void set_nan(ExtendedValue &v, int degree) noexcept;

// tail < bound, or tail = 0 (an infinite or NaN tail or bound is never below).
bool below(Scaled tail, Scaled bound) noexcept;

// A row's degree sums summed in increasing degree up to where it stops: K = max, or with a
// tolerance tol > 0 the first K >= 1 whose tail estimate (the model's for the row y, from the
// magnitudes a) is below tol |S_K|. Sum is the type the sum is carried in (Scaled, or a wide
// float whose to_scaled() gives its magnitude); s and a convert to Sum and to Scaled.
template <class Sum> struct StoppedSum {
  Sum S;
  Scaled tail;
  int K;
};
inline Scaled scaled_of(Scaled v) noexcept { return v; }
template <class Sum> Scaled scaled_of(const Sum &v) noexcept { return v.to_scaled(); }

template <class Sum, class In, class Mag>
StoppedSum<Sum> sum_to_stop(const In *s, const Mag *a, int max, double tol,
                            const ErrorModel &model, const double *y) noexcept {
  const Scaled tau = Scaled(tol > 0.0 ? tol : default_convergence);
  TailTracker tracker(model, y);
  StoppedSum<Sum> out{Sum(0.0), Scaled(HUGE_VAL), max};
  for (int k = 0; k <= max; ++k) {
    out.S = Sum(s[k]) + out.S;
    out.tail = tracker.push(Scaled(a[k]));
    if (tol > 0.0 && k >= 1 && below(out.tail, tau * abs(scaled_of(out.S)))) {
      out.K = k;
      break;
    }
  }
  return out;
}

// A row's value V with its error, written out (value, log_abs, sign, error, log_error, degree
// K); converged and rounding_limited are the caller's.
void write_value(ExtendedValue &out, Scaled V, double sign, Scaled error, int K) noexcept;

// The prefactor prod_k e^(2 (-x_k)), in the order of the standard prefactor, in Scaled.
Scaled scaled_prefactor(const double *x, int n) noexcept;

// Whether a prefactor is a number of the exponent's range (neither 0 nor infinite nor NaN:
// exp of a finite argument is never 0).
inline bool prefactor_in_range(Scaled P) noexcept { return P.is_finite() && !P.is_zero(); }

// When pass A's double sums of a row with no range flag can be taken as they are: either
// pass A watched the row's tables (series_tables.h) and no product of the row's evaluation fell
// below the normal range, so that its sums are pass B's bit for bit, or the a-priori bound
// below holds. An
// intermediate value that underflows carries an absolute error below 2^-1074 per operation,
// which reaches a term multiplied by at most the other factors of that term: the coefficient
// (below 2^coefficient_exponent_bound), the table values of x and of the row (below
// 2^(MAX (log2 max|v| + log2 n + 2 + max(0, -log2 alpha))), by C_kappa(1^n) <= n^|kappa| and
// Q_kappa = C_kappa c_kappa / (alpha^|kappa| |kappa|!)). Pass A's sum of |terms| is at least
// 1 (the empty partition), so when that product stays below 2^pass_a_cofactor_limit, no
// underflow moves the sum by more than 2^-100 of its condition (finish_from_pass_a). Rows with
// a non-finite value fail.
inline constexpr double pass_a_cofactor_limit = 960.0;

// That bound on the log2 of the cofactors of any term, against a limit: with limit_log2 = 950
// every quantity of the row's series stays below 2^950, and what underflow takes from the sum
// is below 2^-110 of its condition.
bool cofactors_below(const Request &r, const double *row, int coefficient_exponent_bound,
                     double limit_log2) noexcept;

// Options checked: tol >= 0 and finite, 0 <= digits <= max_digits (precision.h).
Status check_extended_options(const ExtendedOptions &o) noexcept;

// What the rows of one extended evaluation share.
struct ExtendedContext {
  Request r;                        // x and all the rows
  double tol = 0.0;
  Scaled prefactor;                 // scaled_prefactor(x)
  int coefficient_exponent_bound = 0;
  std::uint8_t shared_flags = 0;    // the traversal's range events, for every row
  double cofactor_bound = 0.0;      // of the cofactor bound: the part that x and the series fix
  bool pass_a_usable = false;       // false when no row can be finished from pass A
  bool tables_watched = false;      // pass A watched the tables: watched_underflow is exact
  ErrorModel model;                 // the error estimate's shared part for these rows
  Status model_status = Status::ok; // of model.prepare: the context is usable only when ok
  const std::atomic<bool> *cancel = nullptr; // the call's cancel flag (ExtendedOptions)
  std::size_t budget = static_cast<std::size_t>(-1); // the call's memory budget: pass B's
                                                     // groups and plan stay within it
};

ExtendedContext make_extended_context(const Request &r, const ExtendedOptions &o,
                                      int coefficient_exponent_bound,
                                      std::uint8_t traversal_events) noexcept;

// Row i from its pass A sums (MAX+1 accumulators and magnitudes) and flags: finished into
// out and true, or false when it must be evaluated again by pass B.
bool finish_from_pass_a(const ExtendedContext &c, std::size_t i, const double *coef,
                        const double *abs, std::uint8_t flags, ExtendedValue &out) noexcept;

// As finish_from_pass_a, but only where pass A's sums are pass B's bit for bit (watched tables,
// no product below the normal range, no range flag): the a-priori bound is not taken. For a row
// whose evaluation at a fixed degree is formed over Scaled rather than from pass A (pfq of a
// multiple of the identity), sums that lost a term to underflow are not its sums: a magnitude
// that fell to 0 even reads as the end of the series and its tail as 0.
bool finish_exactly_from_pass_a(const ExtendedContext &c, std::size_t i, const double *coef,
                                const double *abs, std::uint8_t flags,
                                ExtendedValue &out) noexcept;

// Whether a row that finish_from_pass_a refused was refused by the a-priori bound alone (no
// range flag): a pass A that watches its tables may still finish it.
bool refused_by_bound_alone(const ExtendedContext &c, std::size_t i, std::uint8_t flags) noexcept;

// The rows index[0 .. count-1] of c.r (rows that refused_by_bound_alone, from a pass A that did
// not watch its tables) by pass A of the reference engine, which does, in groups within
// `budget` bytes on up to `threads` threads: the rows it finishes are written to out, the
// others are listed in rest[0 .. nrest-1] (in the order of index) for pass B.
Status watched_pass_a_rows(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                           std::size_t budget, int threads, ExtendedValue *out,
                           std::size_t *rest, std::size_t &nrest) noexcept;

// Pass B for the rows index[0 .. count-1] of c.r: the plan recorded over Scaled (about three
// times the cost of the double recording), then each row replayed on its own Scaled tables,
// the rows spread over `threads` threads; a plan that does not fit c.budget beside the
// threads' tables gives way to reference_pass_b_rows (the same bits).
Status pass_b_rows(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                   ExtendedValue *out, int threads) noexcept;

// The same rows by the reference's visitor over Scaled (one traversal over Scaled serving a
// group of rows, each operation applied to every row's tables, the groups of all threads
// within c.budget); the same bits as pass_b_rows.
Status reference_pass_b_rows(const ExtendedContext &c, const std::size_t *index,
                             std::size_t count, ExtendedValue *out, int threads) noexcept;

// A row finished from degree sums and magnitudes held in Scaled (k = 0 .. max), as pass B
// finishes its rows: with the prefactor P, the tolerance and the least degree of a pole
// (INT_MAX if none); the error estimate the model's for the row y.
void finish_scaled_row(const Scaled *s, const Scaled *a, int max, Scaled P, double tol,
                       int pole_degree, const ErrorModel &model, const double *y,
                       ExtendedValue &out) noexcept;

// The degree sums and magnitudes over Scaled of the rows of r (coef and mag nrows * (MAX + 1)
// values each, firstfac = 1), and the least degree of a pole (unchanged if none): one
// traversal for all the rows.
using ScaledSums = Status (*)(const Request &r, Scaled *coef, Scaled *mag,
                              int &pole_degree) noexcept;

// The ScaledSums of the two-argument series at x and the rows of r.
Status two_argument_scaled_sums(const Request &r, Scaled *coef, Scaled *mag,
                                int &pole_degree) noexcept;

// Pass B of the rows index[0 .. count-1] of c.r: their sums by sums_of, then each row
// finished into out[index[j]]; in consecutive groups as many rows a group as fit c.budget at
// row_bytes each (one group when the budget is unbounded).
Status pass_b_together(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                       ExtendedValue *out, ScaledSums sums_of,
                       std::size_t row_bytes = 0) noexcept;

// Bytes of one pass-B row of the two-argument series: its Scaled tables, chain values and sums.
bool pass_b_row_bytes(const Request &r, std::size_t &bytes) noexcept;

// Storage of pass A for the rows of a request, and its view.
class PassASums {
public:
  Status allocate(const Request &r) noexcept; // too_large or out_of_memory when it cannot
  PassA view() noexcept { return PassA{sums_.coef(), sums_.mag(), sums_.flags()}; }

private:
  RowSums<double> sums_;
};

// The pass B a series evaluates its remaining rows with, and the threads it may use.
struct PassBStep {
  Status (*rows)(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                 ExtendedValue *out, int threads) noexcept;
  int threads = 1;
  Status run(const ExtendedContext &c, const std::size_t *index, std::size_t count,
             ExtendedValue *out) const noexcept {
    return rows(c, index, count, out, threads);
  }
};

// Every row of c.r that its pass-A sums a finish, finished into out; the others by pass_b.
Status finish_or_pass_b(const ExtendedContext &c, const PassA &a, ExtendedValue *out,
                        const PassBStep &pass_b) noexcept;

// The extended evaluation of the rows of r without the digit request: rows c 1_n by the one
// series of x (scalar_rows.h), the others by pass A of the reference engine, the rows it
// finishes, pass B for the others; `bound` receives the coefficients'
// exponent bound (for the precision steps that may follow).
Status extended_without_digits(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                               int &bound,
                               std::size_t budget = static_cast<std::size_t>(-1)) noexcept;

// The same with every row on its own tables, rows c 1_n included (for the comparisons of the
// scalar rows' shortcut, scalar_rows.h, with the recurrences).
Status tabled_without_digits(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                             int &bound,
                             std::size_t budget = static_cast<std::size_t>(-1)) noexcept;

// Reference path: pass A by the reference engine, then the same finishing and the
// reference's pass B, then the digit request (refine_to_digits), all within `budget` bytes.
Status reference_extended(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                          std::size_t budget = static_cast<std::size_t>(-1)) noexcept;

} // namespace srx::detail

#endif
