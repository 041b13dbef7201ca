// Rows of Y that are a multiple of the identity, y = c 1_n, in the extended evaluation.
//
// C_k(c 1_n) = c^|k| C_k(1_n), so the terms of such a row are
//
//     z_k Q_k(x) Q_k(c 1_n) = c^|k| z_k Q_k(x) Q_k(1^n),
//
// the terms of the one-argument series of x (pfq.h: Q_k(1^n) in closed form, no Jack table for
// the row) times c^|k|. The degree sums and magnitudes of that series are formed once for x,
// whatever the number of such rows, and each row takes them times c^d and |c|^d in Scaled,
// finished with the prefactor exp(-2 sum x) and the error model of (x, y) as any row is. The
// values differ from those of the recurrences over the row's own tables by rounding only
// (within the error estimate); they are the entries of every extended evaluation of such rows
// without a digit request (with one, every row takes the tables, so that the rows the digit
// request refines and those it leaves come from one evaluation).
#ifndef SERIX_DETAIL_SCALAR_ROWS_H
#define SERIX_DETAIL_SCALAR_ROWS_H

#include <cstddef>

#include <serix/serix_plan.hpp>

#include "detail/plan/plan.h"
#include "detail/series/request.h"

namespace srx::detail {

// Whether the scalar rows of an evaluation at x (n values) with these options take the
// shortcut: no digit request, and x finite (rows at a NaN or infinite x have their entries from
// the recurrences with tables, as every other row).
bool scalar_shortcut(const ExtendedOptions &o, const double *x, int n) noexcept;

// A finite row all of whose n entries are equal.
bool scalar_argument(const double *row, int n) noexcept;

// The rows of r (every one a scalar_argument) at MAX = r.max, tol as in o: each row's entry
// from the degree sums of the one-argument series of x; coefficient_exponent_bound receives the
// traversal's bound on its coefficients. too_large when the storage of that series exceeds
// budget bytes. plan (may be null): a recorded plan of the series (r's MAX, alpha, p, q, n);
// where its degree is the one evaluated, the tables of x come from its replay, with the same
// values (scalar_rows_planned.h).
Status scalar_rows_extended(const Request &r, const ExtendedOptions &o, std::size_t budget,
                            ExtendedValue *out, int &coefficient_exponent_bound,
                            const Plan *plan = nullptr) noexcept;

// The storage scalar_rows_extended holds at degree max (false when the figure overflows).
bool scalar_rows_bytes(const Request &r, int max, std::size_t &bytes) noexcept;

// The same with the automatic degree (o.tol > 0, r.max the ceiling): the series of x formed at
// growing degrees until every row has stopped, each row's entry that of scalar_rows_extended
// at MAX = its stopping degree without a tolerance. budget bounds each degree's storage.
Status scalar_rows_auto_degree(const Request &r, const ExtendedOptions &o, std::size_t budget,
                               ExtendedValue *out, const Plan *plan = nullptr) noexcept;

// The rows of r (every one a scalar_argument) finished as the extended evaluation finishes any
// row without a digit request: scalar_rows_auto_degree when o.tol > 0, else scalar_rows_extended
// at r.max; then rows of NaN input marked NaN, and rows read as poles where alpha absorbs its
// own parts evaluated again at the precision that holds them (refine_to_digits).
Status scalar_rows_finished(const Request &r, const ExtendedOptions &o, std::size_t budget,
                            ExtendedValue *out, const Plan *plan = nullptr) noexcept;

// Calls `general(sub, out_sub)` for the rows of r that are not scalar arguments and
// `scalar(sub, out_sub)` for the others (each with a request of its own rows, skipped when it
// has none), and writes each row's entry to out. The first failure is returned.
template <class General, class Scalar>
Status split_scalar_rows(const Request &r, ExtendedValue *out, General general,
                         Scalar scalar) noexcept;

} // namespace srx::detail

#include "detail/range/scalar_rows_split.h"

#endif
