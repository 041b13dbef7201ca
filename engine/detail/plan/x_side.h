// The part of an evaluation that depends on x alone: the prefactor, prodx[n], and the values
// of the Jack table of x that the terms read, one per plan step.
//
// The table of x is made by exactly the operations that make the table of a row, so it is
// computed once, by replaying the plan on x, and its values are broadcast to every lane.
#ifndef SERIX_DETAIL_X_SIDE_H
#define SERIX_DETAIL_X_SIDE_H

#include <cstdint>

#include "detail/memory/buffer.h"
#include "detail/plan/plan.h"
#include "detail/series/request.h"

namespace srx::detail {

// The tables of x in the layout of a plan or plan segment: a Jack table of `jack` entries, the
// powers (stride MAX+2, variable_tables.h) and the prefixes.
class XTables {
public:
  // Tables for n values of x and degree max, with S(1, m) = 1 at entries empty .. empty+n-1.
  Status prepare(int n, int max, std::size_t jack, std::size_t empty, const double *x) noexcept;

  // Applies the operations of `nsteps` steps (and their strips, from the first) to the tables,
  // in the reference's order (strip after strip, columns in increasing order), writing for each
  // step the value its term reads: Sx(w, n) for a shorter step, Sx(nmu, n) for a full one.
  void replay(const PlanStep *steps, std::size_t nsteps, const double *beta,
              const std::uint32_t *code, int src_bits, double *sx) noexcept;

  double firstfac = 1.0;
  double prodx_n = 0.0;

  // Doubles the tables take; false on overflow.
  static bool doubles(int n, int max, std::size_t jack, std::size_t &count) noexcept;

private:
  int n_ = 0;
  std::size_t stride_ = 0;
  Buffer<double> S_, pw_, prod_;
};

struct XSide {
  double firstfac = 1.0;
  double prodx_n = 0.0;
  Buffer<double> sx; // per plan step: Sx(w, n) for a shorter step, Sx(nmu, n) for a full one

  // x holds plan.n() values. Out of memory or too large on failure.
  Status compute(const Plan &plan, const double *x) noexcept;
};

} // namespace srx::detail

#endif
