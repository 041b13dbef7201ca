// Extended-range evaluations that size themselves: the series is given by its parameters, not
// by a recorded plan, so that with a tolerance the work and the storage follow the degree at
// which the rows converge rather than the ceiling.
//
// For C++ programs that link the static engine library or build from source. Nothing here
// throws; every call reports its outcome as a Status.
#ifndef SERIX_SERIX_EXTENDED_HPP
#define SERIX_SERIX_EXTENDED_HPP

#include <cstddef>

#include "serix_plan.hpp"

// The interface is visible from the shared library (the engine's own symbols stay hidden).
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

namespace srx {

// The ceiling to give when the degree is to be found by the tolerance alone: the engine's limit.
inline constexpr int unbounded_degree = max_degree_limit;

// A series without its arguments: truncation degree (with a tolerance, the ceiling), Jack
// parameter, numerator and denominator parameters and the number of variables. The arrays are
// only read during a call.
struct SeriesDefinition {
  int max_degree = 0;
  double alpha = 2.0;
  const double *p = nullptr;
  int np = 0;
  const double *q = nullptr;
  int nq = 0;
  int n = 0;
};

// The extended evaluation of SeriesPlan::evaluate_extended for the series s at x and the rows.
// options.tol = 0: the plan of s.max_degree built for the call, the same entries bit for bit.
// options.tol > 0: each row's entry is that of the evaluation with MAX = the degree at which
// the row stops (the first degree whose tail estimate is below tol * |value|, or the ceiling
// s.max_degree when none before it is), found by evaluating at growing degrees: a call whose
// rows stop at degree d costs about one evaluation at d, whatever the ceiling, and holds the
// storage of that degree. memory bounds the working storage (0: as PlanOptions::memory).
// bad_argument for arguments outside the data model, too_large when a degree the rows reach
// does not fit the storage (with unbounded_degree: the series did not converge within it).
Status evaluate_extended(const SeriesDefinition &s, const double *x, const double *const *rows,
                         std::size_t nrows, ExtendedValue *out, const ExtendedOptions &options = {},
                         std::size_t memory = 0) noexcept;

// The hypergeometric function of one matrix argument,
//     pFq(p; q; X) = sum over partitions k of [prod (p_j)_k / prod (q_j)_k] C_k(X) / |k|!,
// (no prefactor) in extended range, for each X given by its n eigenvalues xs[i] (nx of them;
// they share one traversal of the series). No table is built for a second argument: the
// factor C_k(1_n) of the two-argument series is taken in closed form, and an X whose
// eigenvalues are all equal, c 1_n, uses C_k(c 1_n) = c^|k| C_k(1_n) without tables of its
// own. out[i] is as ExtendedValue describes it, with value = pFq (log_abs, sign, error,
// degree, converged of that value). options.tol > 0: the automatic degree as in
// evaluate_extended above (s.max_degree the ceiling, unbounded_degree for none); 0: every
// degree up to s.max_degree. options.digits > 0: the precision steps of evaluate_extended
// (ExtendedOptions) for the X whose error misses 10^-digits of the value. options.threads > 1:
// the X are cut into one group per thread, each group its own traversal with its share of
// memory; every entry is the same bits for any number of threads. bad_argument for arguments
// outside the data model; too_large when the degree needed does not fit the storage.
Status pfq(const SeriesDefinition &s, const double *const *xs, std::size_t nx, ExtendedValue *out,
           const ExtendedOptions &options = {}, std::size_t memory = 0) noexcept;

// pFq(p; q; t_j X) for every t_j of scale[0 .. nt-1] (each finite and >= 0) and one X of n
// eigenvalues, from one series of X: C_k(t X) = t^|k| C_k(X), so each t_j takes the degree
// sums of X times t_j^|k|, summed in extended range, with its own stopping degree, error and
// converged flag. With a tolerance the degree grows until every t_j has stopped (the largest
// decides); without one every t_j is summed to s.max_degree. The values agree with pfq at
// t_j X to rounding (not bit for bit: t_j X itself is not formed). options.digits > 0: each
// t_j whose error misses 10^-digits of its value goes through the precision steps as the
// series of t_j X at its degree. Errors as for pfq.
Status pfq_curve(const SeriesDefinition &s, const double *x, const double *scale, std::size_t nt,
                 ExtendedValue *out, const ExtendedOptions &options = {},
                 std::size_t memory = 0) noexcept;

// The curves of several arguments: out[i * nt + j] = pFq(p; q; t_j X_i) for each X_i of
// xs[0 .. nx-1] (n eigenvalues each) and every t_j of scale[0 .. nt-1], each X's entries the
// same bits as pfq_curve of that X alone (given the same memory share). The series is checked
// once and the scales once; the X are taken from a shared counter by options.threads workers,
// each with an equal share of memory: the same bits for any number of threads. Errors as for
// pfq_curve (the first that a worker meets).
Status pfq_curves(const SeriesDefinition &s, const double *const *xs, std::size_t nx,
                  const double *scale, std::size_t nt, ExtendedValue *out,
                  const ExtendedOptions &options = {}, std::size_t memory = 0) noexcept;

// The two-argument extended evaluation along a curve: out[i * nt + j] is the entry of
// evaluate_extended at (scale[j] x, rows[i]) for every row and every t_j of scale[0 .. nt-1]
// (each finite and >= 0), from one series of (x, rows[i]) per row: C_k(t x) = t^|k| C_k(x), so
// each t_j takes the degree sums of (x, y) times t_j^|k|, summed in extended range, times the
// prefactor exp(-2 t_j sum x), with its own stopping degree, error and converged flag. With a
// tolerance the degree grows until every t_j of the row has stopped (the largest decides);
// without one every t_j is summed to s.max_degree. The values agree with evaluate_extended at
// (t_j x, y) to rounding (not bit for bit: t_j x itself is not formed for the terms).
// options.digits > 0: each point whose error misses 10^-digits of its value goes through the
// precision steps as the evaluation at (t_j x, y) at its degree. options.threads: the rows are
// spread over that many threads (the same bits for any number). Errors as for
// evaluate_extended, and bad_argument for a scale that is negative, NaN or infinite.
Status evaluate_extended_curve(const SeriesDefinition &s, const double *x,
                               const double *const *rows, std::size_t nrows, const double *scale,
                               std::size_t nt, ExtendedValue *out,
                               const ExtendedOptions &options = {}, std::size_t memory = 0) noexcept;

// ---- gradients ----------------------------------------------------------------------------
//
// The gradient of extended values with respect to the eigenvalues, relative to the value:
//     gradient[i n + k] = (d V_i / d x_k) / V_i = d log|V_i| / d x_k,
// V_i the value of the entry values[i] that the evaluation gave (the same truncated series, to
// the entry's degree, the prefactor included where the value has it). Relative, so that it is a
// moderate number wherever the value is far outside the double range; where value is a double,
// dV_i/dx_k = value * gradient. The derivatives are carried through the same generic
// recurrences by a number with n + 1 components: in double with the other argument's tables
// and the coefficients as constants (about 2 to 4 times the time of the value) wherever the
// series stays in the double range, each component with an unbounded exponent for the rows or
// points whose series leaves it (15 to 100 times). NaN where the entry has no
// value (a pole, NaN input, a degree below 0) or its value is 0. The truncation error is that
// of the value's series; a tolerance that stops the value stops its derivatives at the same
// degree.

// The most eigenvalues a gradient is carried for.
inline constexpr int max_gradient_eigenvalues = 16;

// The gradient of the values of evaluate_extended (or of SeriesPlan::evaluate_extended) of the
// series s at x and the rows, with respect to x: gradient[i s.n + k] for row i. bad_argument for
// arguments outside the data model or s.n > max_gradient_eigenvalues.
Status evaluate_extended_gradient(const SeriesDefinition &s, const double *x,
                                  const double *const *rows, std::size_t nrows,
                                  const ExtendedValue *values, double *gradient) noexcept;

// The gradient of the values of pfq with respect to the eigenvalues of each X:
// gradient[i s.n + k] = d log|pFq(X_i)| / d x_ik (no prefactor).
Status pfq_gradient(const SeriesDefinition &s, const double *const *xs, std::size_t nx,
                    const ExtendedValue *values, double *gradient) noexcept;

// The gradient of the values of pfq_curve with respect to the eigenvalues y = t_j X of the
// argument each value is at: gradient[j s.n + k] = d log|pFq(y)| / d y_k at y = t_j X (at
// t_j = 0, the gradient at 0). One series of X serves every t_j.
Status pfq_curve_gradient(const SeriesDefinition &s, const double *x, const double *scale,
                          std::size_t nt, const ExtendedValue *values, double *gradient) noexcept;

// The gradient of the values of evaluate_extended_curve with respect to the eigenvalues
// y = t_j x of the first argument each value is at: gradient[(i nt + j) s.n + k] =
// d log|V| / d y_k at (t_j x, rows[i]) (the prefactor's -2 included). One series per call
// serves every t_j.
Status evaluate_extended_curve_gradient(const SeriesDefinition &s, const double *x,
                                        const double *const *rows, std::size_t nrows,
                                        const double *scale, std::size_t nt,
                                        const ExtendedValue *values, double *gradient) noexcept;

} // namespace srx

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif
