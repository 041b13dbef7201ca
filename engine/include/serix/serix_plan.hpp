// C++ interface for evaluating one series many times: the plan of MAX, alpha, p, q and n is
// built once, then evaluated for any x and any rows of Y, optionally on several threads that
// split the rows. Results are bit-identical to serix for the same arguments, whatever the
// number of threads.
//
// For C++ programs that link the static engine library or build from source; the loadable
// module does not export it. Nothing here throws; failures are reported by a false result.
#ifndef SERIX_SERIX_PLAN_HPP
#define SERIX_SERIX_PLAN_HPP

#include <cstddef>

#include "serix_status.h"

namespace srx {

// Outcome of a call; the values are those of serix_status.
enum class Status {
  ok = SERIX_OK,
  bad_argument = SERIX_BAD_ARGUMENT,   // outside the data model
  too_large = SERIX_TOO_LARGE,         // storage beyond the size arithmetic or what may be used
  out_of_memory = SERIX_OUT_OF_MEMORY, // an allocation was refused
  unavailable = SERIX_UNAVAILABLE,     // not part of this build
};

// How a plan is built and its calls are held to a memory budget.
struct PlanOptions {
  // Bytes one evaluate or degree_sums call may hold at its peak, the plan included, beside
  // the caller's own arrays. 0: the environment variable SERIX_MEMORY if it holds a setting
  // (bytes with an optional K, M, G or T suffix, or a fraction of the available memory, e.g.
  // "512M", "0.25"), else half of the memory available when the plan is built.
  std::size_t memory = 0;
  // Rows each call will be given, if known (0: unknown). Calls of few rows are cheaper
  // without a recorded plan, and then none is recorded.
  std::size_t rows = 0;
  // Threads each call will use, if known (each holds storage of its own).
  int threads = 1;
  // False: never record a whole plan; every call re-runs the traversal for its groups of rows
  // (the least storage, at some cost in time).
  bool record = true;
};

class SeriesPlan {
public:
  SeriesPlan() noexcept = default;
  ~SeriesPlan();
  SeriesPlan(SeriesPlan &&other) noexcept;
  SeriesPlan &operator=(SeriesPlan &&other) noexcept;
  SeriesPlan(const SeriesPlan &) = delete;
  SeriesPlan &operator=(const SeriesPlan &) = delete;

  // Records the plan for truncation degree max >= 0, Jack parameter alpha, numerator
  // parameters p[0..np-1], denominator parameters q[0..nq-1] and n >= 1 variables. p and q are
  // only read during the call. False (and no plan) for arguments outside these bounds or
  // when storage cannot be had; held to the default budget (PlanOptions).
  bool build(int max, double alpha, const double *p, int np, const double *q, int nq,
             int n) noexcept;
  // The same within a budget: when the whole plan would not fit it (or the calls are known to
  // be of few rows), nothing is recorded and each call re-runs the traversal for groups of rows
  // instead, with the same bits. False when not even the smallest way fits the budget.
  bool build(int max, double alpha, const double *p, int np, const double *q, int nq, int n,
             const PlanOptions &options) noexcept;

  // The least working storage any call for max and n needs, in bytes: the figure a refusal
  // reports. False when the size arithmetic overflows.
  static bool smallest_bytes(int max, int n, std::size_t &bytes) noexcept;
  // The budget the plan's calls are held to, in bytes (0 without a plan).
  std::size_t memory_budget() const noexcept;
  // Whether a whole plan was recorded (else calls re-run the traversal).
  bool recorded() const noexcept;

  bool ready() const noexcept { return impl_ != nullptr; }
  int max() const noexcept;
  int n() const noexcept;
  // Storage the recorded plan holds, in bytes.
  std::size_t bytes() const noexcept;

  // Working storage one evaluate or degree_sums call of a plan for max and n holds over nrows
  // rows on `threads` threads, in bytes: the engine's whole-call storage of each thread's
  // share of the rows (each counted as a full share), less the accumulators, which such a call
  // writes to the caller's array or sums block by block. Left out: the caller's arrays (rows,
  // values, accumulators) and what grows with the plan (the plan itself and one factor of x
  // per plan step, together less than twice bytes()). Known before the plan is built, so that
  // a call too large for the machine can be refused up front. False when the size arithmetic
  // overflows.
  static bool working_bytes(int max, int n, std::size_t nrows, int threads,
                            std::size_t &bytes) noexcept;

  // values[i] = the series at x (n values) and rows[i] (n values each), i < nrows, exactly
  // as serix returns it. threads <= 1 evaluates on the calling thread.
  bool evaluate(const double *x, const double *const *rows, std::size_t nrows, double *values,
                int threads = 1) const noexcept;

  // The per-degree accumulators instead: coef[i*(max+1) + k] is the sum of the terms of
  // degree k for row i, the prefactor in k = 0.
  bool degree_sums(const double *x, const double *const *rows, std::size_t nrows, double *coef,
                   int threads = 1) const noexcept;

private:
  bool run(const double *x, const double *const *rows, std::size_t nrows, double *coef,
           double *values, int threads) const noexcept;

  struct Impl;
  Impl *impl_ = nullptr;
};

} // namespace srx

#endif
