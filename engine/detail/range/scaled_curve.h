// A whole curve t -> pFq(p; q; t X) from one series of X, and likewise t -> F(t x, y) of the
// two-argument series with its prefactor exp(-2 t sum x).
//
// C_k(t X) = t^|k| C_k(X), so the series of t X has the degree sums t^k s_k and magnitudes
// |t|^k a_k of the series of X. The sums of X are formed once per degree tried (pass A in
// double where it suffices, else over Scaled), and every t_j is finished from them in Scaled
// with its own stopping degree, error estimate and converged flag, exactly as a row is finished
// from its own sums. With a tolerance the degree grows as for the rows of auto_degree.h, until
// every t_j has stopped; the largest t_j decides how far.
#ifndef SERIX_DETAIL_SCALED_CURVE_H
#define SERIX_DETAIL_SCALED_CURVE_H

#include <cstddef>

#include <serix/serix_plan.hpp>

#include "detail/series/request.h"

namespace srx::detail {

// pFq(t_j X) for j < nt, X = r.rows[0] (r.nrows = 1, r.x = ones: n values 1), r.max the
// ceiling (the only degree when o.tol = 0). Every t_j finite and >= 0 (bad_argument
// otherwise); o.digits must be 0. budget bounds each degree's storage (too_large beyond it).
Status pfq_curve(const Request &r, const double *t, std::size_t nt, const ExtendedOptions &o,
                 std::size_t budget, ExtendedValue *out) noexcept;

// The two-argument extended evaluation at (t_j x, y) for j < nt, x = r.x, y = r.rows[0]
// (r.nrows = 1): the degree sums of (x, y) times t_j^d, times the prefactor exp(-2 t_j sum x),
// each t_j finished as a row is. Arguments, tolerance and budget as for pfq_curve.
Status extended_curve(const Request &r, const double *t, std::size_t nt, const ExtendedOptions &o,
                      std::size_t budget, ExtendedValue *out) noexcept;

} // namespace srx::detail

#endif
