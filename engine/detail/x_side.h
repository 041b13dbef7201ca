// The part of an evaluation that depends on x alone: the prefactor, prodx[n], and the values
// of the Jack table of x that the terms read, one per plan step.
//
// The table of x is made by exactly the operations that make the table of a row, so it is
// computed once, by replaying the plan on x, and its values are broadcast to every lane.
#ifndef SERIX_DETAIL_X_SIDE_H
#define SERIX_DETAIL_X_SIDE_H

#include "detail/buffer.h"
#include "detail/plan.h"
#include "detail/request.h"

namespace srx::detail {

struct XSide {
  double firstfac = 1.0;
  double prodx_n = 0.0;
  Buffer<double> sx; // per plan step: Sx(w, n) for a shorter step, Sx(nmu, n) for a full one

  // x holds plan.n() values. Out of memory or too large on failure.
  Status compute(const Plan &plan, const double *x) noexcept;
};

} // namespace srx::detail

#endif
