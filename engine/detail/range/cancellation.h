// Digits lost to cancellation in the standard evaluation.
//
// A row's value is the sum of its terms; in double each term carries a relative rounding error
// of about w_k u (error_estimate.h: w_k counts the recurrence steps of a term of degree k,
// magnified by max(|alpha|, 1/|alpha|)), so the value carries about
//     2 u sum_k w_k a_k,    a_k = the sum of |terms| of degree k,
// which is small against |value| only while the terms do not cancel. With alpha < 0 they do,
// within one degree: the Jack polynomials and the coefficients then change sign from one
// partition to the next, and the terms of a degree can exceed their sum by ten orders of
// magnitude or more, though every degree sum is positive. Nothing in the values or degree sums
// shows it; the sums of |terms| do. For alpha < 0 the rows are evaluated a second time, with
// the sums of |terms| and without the prefactor (which scales value and error alike), and a
// row whose rounding estimate exceeds cancellation_limit |sum| is flagged range_cancellation.
// The values are those of the first evaluation, untouched. For alpha > 0 with x, the row and
// the parameters >= 0, a term changes sign only through a Pochhammer factor
// a - (i - 1)/alpha + j - 1 < 0 of a parameter a < (n - 1)/alpha, in the low rows i of long
// partitions (terms far from the largest), and no second evaluation is made unless alpha is
// far from 1 (far_alpha_condition). A negative entry of x or the row, or a negative parameter,
// makes the terms cancel: across degrees (n = 1, x y = -20: exp(x y) keeps one digit beside its
// terms of 4e7) or within one (mixed signs), and such rows take the second evaluation: every
// row of the call when x or a parameter is negative, else the rows with a negative entry.
#ifndef SERIX_DETAIL_CANCELLATION_H
#define SERIX_DETAIL_CANCELLATION_H

#include <cstddef>
#include <cstdint>

#include "detail/run/evaluation_core.h"

namespace srx::detail {

// Half the digits of a double: beyond this relative rounding estimate a value is flagged.
inline constexpr double cancellation_limit = 0x1p-26;

// alpha this far from 1 (max(|alpha|, 1/|alpha|) at least this) takes the second evaluation
// too: the factors of the recurrences cancel in their whole-number or their alpha part
// (alpha = 1e-12 leaves 5 digits of a series of degree 6), which the weights of the rounding
// estimate count.
inline constexpr double far_alpha_condition = 0x1p16;

// Whether the series needs the second evaluation for every row (alpha < 0, or alpha far from 1).
bool cancellation_possible(const Series &s) noexcept;

// Whether a numerator or denominator parameter is negative.
bool parameters_change_sign(const Series &s) noexcept;

// Whether one of v[0 .. n-1] is negative.
bool has_negative(const double *v, int n) noexcept;

// ORs range_cancellation into flags[i] for every row i of the call whose terms cancel beyond
// cancellation_limit (only the rows whose terms may cancel are evaluated again). The status of the second evaluation (ok, cancelled, out_of_memory,
// too_large).
Status flag_cancellation(const SeriesSetup &setup, const double *x, const double *const *rows,
                         std::size_t nrows, std::uint8_t *flags, int threads) noexcept;

// The same flags by the reference engine's first extended pass (the same degree sums and sums
// of |terms|, bit for bit): ORed into flags[i] for the rows of r.
Status reference_flag_cancellation(const Request &r, std::uint8_t *flags) noexcept;

} // namespace srx::detail

#endif
