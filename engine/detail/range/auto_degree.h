// The automatic degree at the cost of the degree it reaches.
//
// With a tolerance, row i stops at K_i, the first degree K >= 1 whose tail estimate is below
// tol * |S_K|. The degree sums s_0 .. s_K and magnitudes a_0 .. a_K do not depend on the
// truncation degree MAX >= K (each degree's terms are formed from partitions of that size and
// their smaller subpartitions only), so any evaluation with K_i <= MAX <= ceiling finds the same
// K_i and the same sums. Evaluating at the ceiling would pay for every partition up to it; here
// the rows are evaluated at a growing sequence of degrees d_1 < d_2 < ... instead:
//
//   probe at d: the double pass A (sums and magnitudes) of the pending rows at MAX = d. A row
//     whose pass A finishes it (extended.h) and that stops below d (or converges at d) is done:
//     its entry is the one the evaluation with MAX = d gives, which is the one with
//     MAX = K_i, since pass A at K_i has a subset of the range events and a smaller cofactor
//     bound. A row that needs pass B but whose double sums already stop at some K <= d is
//     evaluated in extended range at MAX = K exactly. Every other row predicts its stopping
//     degree from its magnitudes (predicted_stop_degree).
//   next degree: the largest prediction when it is near (then usually the last probe), else a
//     probe at 0.7 of it, at most 2^(2/n) times d: the work grows like the n-th power of the
//     degree, so probes below the stopping degree cost a small share of the last one. A
//     prediction that falls short costs one more probe, just beyond it.
//
// Storage follows the degree: each probe holds the tables of its own degree only. The ceiling
// is reached only by rows that do not converge before it.
#ifndef SERIX_DETAIL_AUTO_DEGREE_H
#define SERIX_DETAIL_AUTO_DEGREE_H

#include <cstddef>

#include <serix/serix_plan.hpp>

#include "detail/series/request.h"

namespace srx::detail {

// The first degree tried.
inline constexpr int auto_degree_start = 16;

// The rows of r evaluated with the tolerance o.tol > 0, r.max the ceiling, each row's entry
// equal to that of the extended evaluation with MAX = its stopping degree (the ceiling when it
// does not converge before it), then the digit request. budget bounds each probe's storage.
// bad_argument for o.tol <= 0; too_large when a degree the rows need does not fit.
// one_argument: the rows are the arguments X of pFq(p; q; X) (pfq.h), r.x holding n ones; the
// digit request then sums the same series without a prefactor.
Status auto_degree_extended(const Request &r, const ExtendedOptions &o, std::size_t budget,
                            ExtendedValue *out, bool one_argument = false) noexcept;

// The stopping degree predicted from the magnitudes a_0 .. a_d of a row whose sum is about
// `scale` in absolute value: the ratios a_k / a_(k-1) near d are fitted by c k^-beta (beta >= 0)
// and continued until the tail estimate a_K r/(1-r) falls below tol * scale. -1 when nothing
// can be said (too few degrees, zero or non-finite magnitudes), diverging_terms when the
// fitted ratios settle at 1 or more; `ceiling` when the prediction lies beyond it.
inline constexpr int diverging_terms = -2;
int predicted_stop_degree(const double *a, int d, double scale, double tol, int ceiling) noexcept;
// The same from the natural logs of a at degrees k1 - w, k1, d - w and d, where w = max(1, d/8)
// and k1 = d - max(w, d/4) (magnitudes beyond the range of a double), and log(scale).
int predicted_stop_degree_log(const double *log_a, int d, double log_scale, double tol,
                              int ceiling) noexcept;

// The degree after a probe at d whose pending rows predict `predicted` (negative: unknown) in
// a series of n variables, at most `ceiling`, always more than d.
int next_probe_degree(int d, int predicted, int n, int ceiling) noexcept;

} // namespace srx::detail

#endif
