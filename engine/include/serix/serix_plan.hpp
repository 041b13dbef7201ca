// C++ interface for evaluating one series many times: the plan of MAX, alpha, p, q and n is
// built once, then evaluated for any x and any rows of Y, optionally on several threads that
// split the rows. Results are bit-identical to serix for the same arguments, whatever the
// number of threads.
//
// For C++ programs that link the static engine library or build from source; the loadable
// module does not export it. Nothing here throws; every call reports its outcome as a Status.
#ifndef SERIX_SERIX_PLAN_HPP
#define SERIX_SERIX_PLAN_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "serix_progress.hpp"
#include "serix_series.h"
#include "serix_status.h"

// The interface is visible from the shared library (the engine's own symbols stay hidden).
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

namespace srx {

// Outcome of a call; the values are those of serix_status.
enum class Status {
  ok = SERIX_OK,
  bad_argument = SERIX_BAD_ARGUMENT,   // outside the data model
  too_large = SERIX_TOO_LARGE,         // storage beyond the size arithmetic or what may be used
  out_of_memory = SERIX_OUT_OF_MEMORY, // an allocation was refused
  unavailable = SERIX_UNAVAILABLE,     // not part of this build
  cancelled = SERIX_CANCELLED,         // stopped on request (a call's cancel flag)
};

// A short phrase for a status ("bad argument", "too large", ...), for messages.
const char *status_text(Status s) noexcept;

// The largest truncation degree (two below INT_MAX: the partition directory numbers MAX + 2
// scratch entries in an int).
inline constexpr int max_degree_limit = SERIX_MAX_DEGREE_LIMIT;

// The engine's rules for the parts of a series, for front ends that say which part is wrong:
// a truncation degree in 0 ... max_degree_limit, a finite Jack parameter (of any sign).
constexpr bool valid_max_degree(long long max_degree) noexcept {
  return max_degree >= 0 && max_degree <= max_degree_limit;
}
bool valid_alpha(double alpha) noexcept;

// The most working storage one call may hold, in bytes: the machine's physical memory (or, where
// the system does not say, the largest object size). A call needing more is refused up front
// with too_large rather than failing half-way.
std::size_t working_storage_cap() noexcept;

// The budget a call started now is held to, in bytes: SERIX_MEMORY if it holds a setting
// (PlanOptions), else half of the memory available now; never more than the cap.
std::size_t memory_budget() noexcept;

// The memory available to this process now, in bytes (Linux: MemAvailable and the room under
// any cgroup limit; Windows: the available physical memory), at most the cap.
std::size_t available_memory() noexcept;

// A memory setting read strictly, in bytes: a positive decimal number with an optional binary
// suffix K, M, G or T ("65536", "512M", "1.5g"), or a number strictly between 0 and 1, that
// fraction of the memory available now ("0.25"). False for anything else.
bool memory_setting_bytes(const char *text, std::size_t &bytes) noexcept;

// Whether a call of `rows` rows for a series of degree max_degree in n variables may take about
// a millisecond or more: for front ends that run such a call on a thread of their own, so that
// an interrupt can set its cancel flag (handing a call to a thread and back costs tens of
// microseconds, milliseconds on a loaded machine: more than a small call). The work grows as
// the partitions of size <= max_degree with at most n parts, times n, per row.
bool likely_long_call(int max_degree, int n, std::size_t rows) noexcept;

// The value of a row from its per-degree sums s_0 ... s_max: s_0 + 0, then s_k + the sum so
// far for k = 1 ... max, the order in which the engine adds them (so the result is the value
// evaluate gives, to the last bit).
inline double sum_by_degree(const double *sums, int max_degree) noexcept {
  double value = 0.0;
  for (int k = 0; k <= max_degree; ++k) value = sums[k] + value;
  return value;
}

// Per-row record of where the standard double evaluation left the double range: the OR of
// the events that touched the row's value. 0 means the row stayed in range throughout.
enum RangeFlag : std::uint8_t {
  range_capped = 1,              // a table value, term product, chain factor or accumulator
                                 // overflowed (and was capped at 1e308 or skipped as NaN)
  range_pole = 2,                // a coefficient was infinite or NaN (a denominator pole, or
                                 // alpha = 0), capped at 1e308 or passed on as NaN
  range_underflow = 4,           // digits were lost to underflow (a result below the normal
                                 // range, or 0 from nonzero factors): in a coefficient or a
                                 // factor of the recurrences (the same for every row; a
                                 // coefficient that became 0 that way pruned partitions that no
                                 // terminating numerator (p = -m) pruned), in the powers or
                                 // prefix products of x or of the row, in a chain factor, a
                                 // term product or a term, though the terms may be negligible.
                                 // A row of NaN input (no value) has no flag.
  range_prefactor_underflow = 8, // exp(-2 sum x) underflowed (0 or subnormal)
  range_cancellation = 16,       // the terms, or the factors of the recurrences, cancel: the
                                 // rounding may exceed 2^-26 of the value, half its digits (the
                                 // sums of |terms| of each degree, from a second evaluation,
                                 // against the value). Looked for where the terms may change
                                 // sign or the factors cancel: alpha < 0 or far from 1, or
                                 // alpha > 0 with a negative entry of x or of the row, or a
                                 // negative parameter. The extended evaluation with a digit
                                 // request recovers the digits
};

// Options of the extended-range evaluation.
struct ExtendedOptions {
  // > 0: automatic degree per row, the first degree K >= 1 whose tail estimate is below
  // tol*|value| (max_degree is then a ceiling); 0: every degree up to max_degree. Negative or
  // NaN is refused.
  double tol = 0.0;
  int threads = 1;
  // > 0: D correct digits requested, D <= 15 (the value is a double). Rows whose double
  // evaluation has an error estimate above 10^-D |value|, or an unknown one (infinite: a tail
  // that hides the rounding), are evaluated again at a precision
  // chosen from their condition (double-double where every quantity stays well inside the
  // double range, else 128 to 1024 bits), raised while the new estimate still misses, on
  // `threads` threads; error is then
  // that of the last evaluation, and converged is false where 10^-D |value| is not reached
  // within 1024 bits or the truncation tail alone exceeds it. 0: no request.
  int digits = 0;
  // The call's cancel flag (see SeriesPlan), null for none.
  const std::atomic<bool> *cancel = nullptr;
  // The call's work counter (serix_progress.hpp), null for none: it follows the first pass
  // over all rows, and reaches its total when the call returns ok.
  WorkProgress *progress = nullptr;
};

// One row of the extended-range evaluation. The series is summed with a binary exponent
// carried beside every significand (nothing capped, pruned by underflow or lost to underflow),
// and the prefactor exp(-2 sum x) is applied at the end, also with its own exponent.
//
// The error estimate is the rounding (a multiple of the unit roundoff times the sum of |terms|
// of each degree, weighted by the degree, the number of variables and the square root of the
// number of partitions of that degree, plus the rounding of the sum over degrees) and the
// truncation tail (a geometric tail from the last two degrees of a sequence that bounds the
// terms: their magnitudes where x and the row are each of one sign and alpha > 0, else the
// series at max|x| 1^n and max|y| 1^n, which no cancellation inside a Jack function can make
// vanish; multiplied for each denominator parameter near a pole at a later degree by the jump
// that pole can make). The tail is infinite where the terms do not yet decrease.
//
// converged means: the whole error, rounding and tail, is at most tau |value| and the tail is
// finite, with tau = tol when tol > 0 and tau = 1e-12 when tol = 0; with a digit request D > 0
// the request governs the whole error, error <= 10^-D |value|, and tau the tail alone (tail
// <= tau |value|). A row whose error is unknown (NaN or infinite) or larger than
// |value| is therefore never converged. rounding_limited marks a row that misses only through
// rounding (its tail alone is within tau |value|): a digit request is its remedy.
struct ExtendedValue {
  double value;    // the truncated series times exp(-2 sum x), rounded to a double: +-inf or
                   // +-0 where only log_abs is representable; NaN at a pole, and in every
                   // field but degree for a row of NaN input (it has no value)
  double log_abs;  // natural log of |value| (-inf for 0); NaN at a pole
  double sign;     // +1, -1, 0 (value 0); NaN at a pole
  double error;    // estimated absolute error of value against the full (untruncated) series,
                   // rounded to a double: 0 where it is below the double range (log_error then
                   // holds it), inf where the tail is infinite or the error exceeds the double
                   // range; NaN at a pole
  int degree;      // degree at which the sum stopped (max_degree when tol = 0)
  bool converged;  // see above; false at a pole
  double log_error; // natural log of the estimated absolute error, whatever its size (-inf for
                    // an exact 0, +inf for an infinite error); NaN at a pole
  bool rounding_limited; // not converged only because of the rounding estimate
};

// How a plan is built and its calls are held to a memory budget.
struct PlanOptions {
  // Bytes one evaluate or degree_sums call may hold at its peak, the plan included, beside
  // the caller's own arrays. 0: the environment variable SERIX_MEMORY if it holds a setting
  // (bytes with an optional K, M, G or T suffix, or a fraction of the available memory, e.g.
  // "512M", "0.25"; anything else is ignored), else half of the memory available when the
  // plan is built.
  std::size_t memory = 0;
  // Rows each call will be given, if known (0: unknown). A plan much larger than the tables of
  // that many rows is not recorded.
  std::size_t rows = 0;
  // Threads each call will use, if known (each holds storage of its own).
  int threads = 1;
  // False: never record a whole plan; every call re-runs the traversal for its groups of rows
  // (the least storage, at some cost in time).
  bool record = true;
  // The build's cancel flag (null for none): another thread may set it to stop the recording,
  // which build then reports as Status::cancelled (no plan). Calls take flags of their own.
  const std::atomic<bool> *cancel = nullptr;
};

// Every evaluation takes a cancel flag (null: the call always finishes), which another thread
// may set to stop that call: the workers look at it between blocks of rows, groups of rows and
// segments of the traversal (a call without a recorded plan for one or two rows, at every
// partition), so a call sees it within milliseconds; it then releases what it holds and
// returns Status::cancelled, its outputs being no result. The plan is unchanged and serves
// later calls as before. The flag is only read.
//
// evaluate, degree_sums and evaluate_checked also take a work counter (null: none), which the
// call sets and raises between blocks of rows, groups of rows or runs of partitions, so that
// another thread can show how far it has got (serix_progress.hpp). It changes no value.
class SeriesPlan {
public:
  SeriesPlan() noexcept = default;
  ~SeriesPlan();
  SeriesPlan(SeriesPlan &&other) noexcept;
  SeriesPlan &operator=(SeriesPlan &&other) noexcept;
  SeriesPlan(const SeriesPlan &) = delete;
  SeriesPlan &operator=(const SeriesPlan &) = delete;

  // Records the plan for truncation degree 0 <= max_degree <= max_degree_limit, a finite Jack
  // parameter alpha, numerator parameters p[0..np-1], denominator parameters q[0..nq-1] and
  // n >= 1 variables. p and q are only read during the call. bad_argument for arguments
  // outside these bounds, too_large when not even the smallest way of evaluating fits the
  // default budget (PlanOptions), out_of_memory when an allocation is refused; no plan then.
  Status build(int max_degree, double alpha, const double *p, int np, const double *q, int nq,
               int n) noexcept;
  // The same within a budget: when the whole plan would not fit it (or would be much larger
  // than the tables of the rows it serves), nothing is recorded and each call re-runs the
  // traversal for groups of rows instead, with the same bits. too_large when not even the
  // smallest way fits the budget.
  Status build(int max_degree, double alpha, const double *p, int np, const double *q, int nq,
               int n, const PlanOptions &options) noexcept;

  // The least working storage any call for max_degree and n needs, in bytes: the figure a
  // refusal reports. bad_argument for a degree or n out of range, too_large when the size
  // arithmetic overflows.
  static Status smallest_bytes(int max_degree, int n, std::size_t &bytes) noexcept;
  // The budget the plan's calls are held to, in bytes (0 without a plan).
  std::size_t memory_budget() const noexcept;
  // Whether a whole plan was recorded (else calls re-run the traversal).
  bool recorded() const noexcept;

  bool ready() const noexcept { return impl_ != nullptr; }
  int max_degree() const noexcept;
  int n() const noexcept;
  // Storage the recorded plan holds, in bytes.
  std::size_t bytes() const noexcept;

  // Working storage one evaluate or degree_sums call of a plan for max_degree and n holds over
  // nrows rows on `threads` threads, in bytes: the engine's whole-call storage of each
  // thread's share of the rows (each counted as a full share), less the accumulators, which
  // such a call writes to the caller's array or sums block by block. Left out: the caller's
  // arrays (rows, values, accumulators) and what grows with the plan (the plan itself and one
  // factor of x per plan step, together less than twice bytes()). Known before the plan is
  // built, so that a call too large for the machine can be refused up front. bad_argument for
  // a degree or n out of range, too_large when the size arithmetic overflows.
  static Status working_bytes(int max_degree, int n, std::size_t nrows, int threads,
                              std::size_t &bytes) noexcept;

  // The same figure for this plan as its calls take it: for a recorded plan that of
  // working_bytes; for a plan that records nothing, what the call holds by the way it takes
  // within the plan's budget (the reference engine's tables and accumulators for one or two
  // rows, else every streaming thread's blocks, tables of x and segment of the traversal),
  // the caller's arrays apart. bad_argument without a plan, too_large when no way fits.
  Status call_bytes(std::size_t nrows, int threads, std::size_t &bytes) const noexcept;

  // values[i] = the series at x (n values) and rows[i] (n values each), i < nrows, exactly
  // as serix returns it: NaN for a row with a NaN among its n values, and for every row with
  // a NaN in x, p or q (such input has no value). threads <= 1 evaluates on the calling thread. bad_argument without a
  // plan or with a null x, values, row array or row.
  Status evaluate(const double *x, const double *const *rows, std::size_t nrows, double *values,
                  int threads = 1, const std::atomic<bool> *cancel = nullptr,
                  WorkProgress *progress = nullptr) const noexcept;

  // The per-degree accumulators instead: coef[i*(max_degree+1) + k] is the sum of the terms of
  // degree k for row i, the prefactor in k = 0.
  Status degree_sums(const double *x, const double *const *rows, std::size_t nrows,
                     double *coef, int threads = 1,
                     const std::atomic<bool> *cancel = nullptr,
                     WorkProgress *progress = nullptr) const noexcept;

  // As evaluate, plus flags[i] = the OR of RangeFlag for row i (flags may be null). The
  // values are those of evaluate, bit for bit, whichever engine or thread count is used.
  Status evaluate_checked(const double *x, const double *const *rows, std::size_t nrows,
                          double *values, std::uint8_t *flags, int threads = 1,
                          const std::atomic<bool> *cancel = nullptr,
                          WorkProgress *progress = nullptr) const noexcept;

  // The same truncated series in extended range, one ExtendedValue per row (see there). Rows
  // the double evaluation keeps in range are summed in double; the others again with a
  // separate binary exponent. Results do not depend on the number of threads. A row whose n
  // values are all equal, y = c 1_n (at a finite x, without a digit request), takes no tables
  // of its own: C_k(c 1_n) = c^|k| C_k(1_n) makes its terms c^|k| times those of the series of
  // x alone, formed once for all such rows; its value then differs from that of the same
  // recurrences over tables of y by rounding only, within the error estimate.
  Status evaluate_extended(const double *x, const double *const *rows, std::size_t nrows,
                           ExtendedValue *out, const ExtendedOptions &options = {}) const noexcept;

  // The gradient of the entries values[0 .. nrows-1] of evaluate_extended at x and the rows,
  // relative to the value: gradient[i n + k] = d log|V_i| / d x_k (serix_extended.hpp,
  // evaluate_extended_gradient, says what it is). bad_argument without a plan, with a null
  // pointer, or for n above 16.
  Status evaluate_extended_gradient(const double *x, const double *const *rows, std::size_t nrows,
                                    const ExtendedValue *values, double *gradient) const noexcept;

private:
  Status run(const double *x, const double *const *rows, std::size_t nrows, double *coef,
             double *values, int threads, const std::atomic<bool> *cancel,
             WorkProgress *progress) const noexcept;

  struct Impl;
  Impl *impl_ = nullptr;
};

} // namespace srx

#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif

#endif
