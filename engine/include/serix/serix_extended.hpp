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

} // namespace srx

#endif
