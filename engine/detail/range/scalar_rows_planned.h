// Pass A of the one-argument series of x (pfq.h) for the rows y = c 1_n of an evaluation that
// has a recorded plan of its series.
//
// The plan holds the traversal's table operations, so the values of x's Jack table that the
// terms read come from one replay of the plan on x (XSide): the operations of the traversal's
// tables in their order, hence the same values. What the terms need beside them, Q_k(1^n) in
// closed form and the coefficients, comes from a traversal without strips (the strips are
// most of a traversal's work). The terms are then formed as the one-argument tables form those
// of a row with tables, in the same order: the sums, magnitudes and flags are pfq_pass_a's for
// the one row x, bit for bit.
#ifndef SERIX_DETAIL_SCALAR_ROWS_PLANNED_H
#define SERIX_DETAIL_SCALAR_ROWS_PLANNED_H

#include <cstddef>

#include <serix/serix_plan.hpp>

#include "detail/plan/plan.h"
#include "detail/range/extended.h"
#include "detail/series/request.h"

namespace srx::detail {

// pfq_pass_a(q, out, bound) for the one row x of q (q.rows = &x, q.nrows = 1) from `plan`, a
// recorded plan of q's series (its MAX, alpha, p, q and n). too_large when the replay's
// storage (planned_x_bytes) exceeds budget bytes, out_of_memory when it cannot be had; the
// caller then takes pfq_pass_a.
Status planned_x_pass_a(const Plan &plan, const Request &q, const double *x, const PassA &out,
                        int &coefficient_exponent_bound, std::size_t budget) noexcept;

// The storage planned_x_pass_a holds (false when the figure overflows).
bool planned_x_bytes(const Plan &plan, std::size_t &bytes) noexcept;

} // namespace srx::detail

#endif
