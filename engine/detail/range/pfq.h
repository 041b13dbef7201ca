// The hypergeometric function of one matrix argument,
//
//     pFq(p; q; X) = sum over partitions k of [prod (p_j)_k / prod (q_j)_k] C_k(X) / |k|!,
//
// as the two-argument series at (X, 1_n) without its prefactor: C_k(X) C_k(1_n) / C_k(1_n) =
// C_k(X). Its terms are z_k Q_k(X) Q_k(1_n) with the two-argument coefficient z_k, and the
// second factor has a closed form, so that no Jack table is built for it:
//
//     Q_k(1^n) = J_k(1^n) / c'_k = prod over boxes s = (i, j) of k of
//                (n - i + 1 + alpha (j - 1)) / (l(s) + alpha (1 + a(s))),
//
// (arm a, leg l). It is formed as the traversal adds boxes, one ratio of O(h) factors a box,
// in long double with a binary exponent of its own, so that it stays correct to the rounding
// of a double over hundreds of degrees. Full-length
// partitions take it from rho = k - k_n (1^n) as the column-stripping chain of the two-argument
// series does, with prod(1_n) = 1. Each X (a row of eigenvalues) has its tables, as a row of Y
// has; every X of a call shares one traversal.
//
// The rest is the extended evaluation: pass A in double with magnitudes and range flags, rows
// that pass A cannot finish evaluated again over Scaled, the prefactor 1. When every X is a
// multiple of the identity the double pass keeps an exponent per degree (pfq_scalar_sums), so
// that coefficients decaying below the double range (past degree ~170 they do, like 1/|k|!)
// no longer send the rows to the pass over Scaled.
#ifndef SERIX_DETAIL_PFQ_H
#define SERIX_DETAIL_PFQ_H

#include <cstddef>
#include <cstdint>

#include <serix/serix_plan.hpp>

#include "detail/range/extended.h"
#include "detail/series/request.h"

namespace srx::detail {

// Q_k(1^n) as a significand and a binary exponent: value = significand * 2^exponent.
struct UnitJack {
  long double significand = 1.0L;
  std::int64_t exponent = 0; // 64 bits on every platform: a power c^k may reach 2^(1074 k)
};
// Q_k(1^n) / Q_mu(1^n) for the partition k = l[1..h] formed from mu by its last box in row h.
long double unit_jack_step(const int *l, int h, int n, double alpha) noexcept;
// Moves a significand that left [2^-4000, 2^4000] back to [1/2, 1), its power of two into the
// exponent: the long double's own range is never reached, and the value is unchanged.
void renormalise(UnitJack &u) noexcept;
// u rounded once to a double (inf or 0 beyond the double range): the fraction of the
// significand in [1/2, 1) scaled by its whole power of two.
double unit_jack_to_double(const UnitJack &u) noexcept;

// Pass A of the rows of r (each row one X; r.x is not read): per row and degree the sums and
// magnitudes of the terms in double (firstfac = 1), and the range flags, the traversal's events
// ORed into every row.
Status pfq_pass_a(const Request &r, const PassA &out, int &coefficient_exponent_bound) noexcept;

// The context of pfq's finishing: that of the two-argument series at x = 1_n (ones: n values)
// with the prefactor 1.
ExtendedContext make_pfq_context(const Request &r, const double *ones, const ExtendedOptions &o,
                                 int coefficient_exponent_bound) noexcept;

// Pass B of the rows index[0 .. count-1]: the series over Scaled in one traversal, each row
// finished into out (one thread: the rows share the traversal).
Status pfq_pass_b_rows(const ExtendedContext &c, const std::size_t *index, std::size_t count,
                       ExtendedValue *out, int threads) noexcept;

// The degree sums and magnitudes of the rows of r over Scaled, coef and mag holding
// nrows * (MAX + 1) values each; pole_degree receives the traversal's least degree of a pole.
Status pfq_scaled_sums(const Request &r, Scaled *coef, Scaled *mag, int &pole_degree) noexcept;

// Whether every row of r is a multiple of the identity, c 1_n (finite c), to be summed as
// c^|k| Q_k(1^n)^2: false where alpha absorbs its own parts in double (alpha_absorbs_its_parts),
// where that product loses them; such rows take tables of their own.
bool all_scalar_rows(const Request &r) noexcept;

// The degree sums and magnitudes over Scaled of the rows of r (coef and mag nrows * (MAX + 1)
// values each) from one traversal in double in which every degree carries a binary exponent of
// its own: the coefficients of degree d are kept as z 2^-o_d (traversal.h) and the powers
// c^d of a row c 1_n as fractions with their exponents apart, so that each term of degree d is
// formed short of the one exponent o_d + e_d and put back in Scaled. exact[i] = 1 where row
// i's evaluation kept every operation in the normal range (its range flags and watched products
// clear, every sum finite): its sums are then those of pfq_scaled_sums bit for bit, as each
// double operation rounded as the one over Scaled does. Elsewhere (0) they are not to be used;
// rows that are not multiples of the identity are always 0. coefficient_exponent_bound
// receives the largest binary exponent of a coefficient (its own exponent included).
Status pfq_scalar_sums(const Request &r, Scaled *coef, Scaled *mag, std::uint8_t *exact,
                       int &coefficient_exponent_bound) noexcept;

// The whole evaluation of the rows of r at MAX = r.max (tol as in ExtendedOptions, no digit
// request): pass A, the rows it finishes, pass B for the others; in consecutive chunks of
// rows, each within `budget` bytes (a row a chunk at the least).
Status pfq_extended(const Request &r, const ExtendedOptions &o, ExtendedValue *out,
                    int &coefficient_exponent_bound,
                    std::size_t budget = static_cast<std::size_t>(-1)) noexcept;

} // namespace srx::detail

#endif
