// Evaluation to a requested number of correct digits.
//
// A row whose extended double evaluation has error > 10^-D |value| lost its digits to
// cancellation (terms much larger than their sum), to the truncation tail, or both. Only more
// precision helps the first: compensated summation cannot, since the error sits in the terms
// themselves. Such rows are evaluated again by the same generic recurrences over a wider
// number type, the precision chosen from the row's condition estimate cond = sum|terms| / |sum|:
//     bits needed = log2(cond) + D log2(10) + margin,
// the smallest tier that has them: double-double (104 bits counted) for a row whose every
// quantity stays well inside the double range (cofactors_below 2^950), else WideFloat of 128,
// 256, 512 or 1024 bits. The estimate of the new
// evaluation decides again: a row that still misses for its rounding goes to the tier its new
// (now reliable) condition asks for, at least the next one. The reported error is that of the
// last evaluation. The ceiling is the last tier: a row that misses there, or whose truncation
// tail alone misses (no precision can help it), keeps converged = false with its honest error.
//
// In a tier the terms are summed without the prefactor, as in the double pass, and the
// prefactor e^(-2 sum x) is formed at the tier's precision, with its own error bound added to
// the row's, as is the rounding of the value to a double (the error is that of the value
// returned).
#ifndef SERIX_DETAIL_PRECISION_H
#define SERIX_DETAIL_PRECISION_H

#include <serix/serix_plan.hpp>

#include "detail/series/request.h"

namespace srx::detail {

// The largest digit request: the value is returned as a double, whose rounding alone
// (2^-53 relative) leaves 15 digits and not 16.
inline constexpr int max_digits = 15;

// Significand bits of each precision tier, in increasing order; tier 0 is double-double.
inline constexpr int precision_tier_bits[] = {104, 128, 256, 512, 1024};
inline constexpr int precision_tier_count = 5;
// The bound on the cofactors' log2 under which a row may use double-double.
inline constexpr double double_double_cofactor_limit = 950.0;

// Multiple of the tier's unit roundoff per unit of weighted sum |terms| (error_estimate.h) in a
// tier's rounding estimate.
inline constexpr double tier_rounding_multiple = 16.0;

// Rows of NaN input are marked NaN; rows taken for a pole where alpha absorbs its own parts
// (alpha_absorbs_its_parts) are evaluated again in wide precision, whatever o.digits.
// For o.digits > 0: every row of out (the finished extended evaluation of r) whose error
// exceeds 10^-digits |value| is evaluated again at higher precision as described above, and
// its entry replaced; converged becomes false for every row that misses 10^-digits |value|.
// Rows at a pole (NaN) are left as they are. coefficient_exponent_bound is that of r's
// traversal (BasicTraversal::coefficient_exponent_bound).
// The series of one matrix argument (pfq.h) is the two-argument series at x = 1_n without its
// prefactor: with Prefactor::none, r.x must hold n ones, and the tiers sum the same terms
// z_k Q_k(1^n) Q_k(X) with the prefactor 1 (exact, no error of its own).
enum class Prefactor { of_x, none };
// The groups of rows a precision is evaluated in, on all threads together, stay within
// `budget` bytes (as far as one row a thread allows).
Status refine_to_digits(const Request &r, const ExtendedOptions &o, int coefficient_exponent_bound,
                        ExtendedValue *out, Prefactor prefactor = Prefactor::of_x,
                        std::size_t budget = static_cast<std::size_t>(-1)) noexcept;

// alpha so far from 1 that the running sums kt_j = alpha kappa_j - j of the recurrences lose
// their alpha part beside j in double (alpha below 2^-52), or (h - 1)/alpha leaves no room for
// kappa_h beside it (alpha above 2^52): factors that should be alpha times a whole number, or a
// whole number, come out 0, and a row with a value is taken for a pole (NaN). refine_to_digits
// evaluates such rows again, with or without a digit request, at the tier whose precision holds
// those parts (a true pole stays NaN).
inline constexpr double absorbing_alpha_condition = 0x1p52;
bool alpha_absorbs_its_parts(double alpha) noexcept;

// The tier index for a row needing `bits` significand bits (the last tier when none has
// them), from tier `lowest` up.
int precision_tier_for(double bits, int lowest) noexcept;

// One row of r evaluated at tier t (rows[0] of r, nrows 1), finished as by refine_to_digits
// against 10^-digits; with Prefactor::none the series of one matrix argument at X = rows[0]
// (r.x n ones). For tests: the error estimate of a given precision.
Status evaluate_at_tier(const Request &r, int tier, const ExtendedOptions &o, ExtendedValue &out,
                        Prefactor prefactor = Prefactor::of_x) noexcept;

} // namespace srx::detail

#endif
