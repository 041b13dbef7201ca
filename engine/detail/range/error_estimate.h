// The error estimate of the extended evaluation: the truncation tail and the rounding of a row's
// sum, and the rule for `converged`.
//
// Tail. After degree K the omitted terms are estimated from a magnitude sequence b_k by twice
// a geometric tail, 2 b_K r/(1 - r), r from the last two ratios b_k/b_{k-1}: the earlier one where
// they decrease, and where they still grow the limit they approach, r_K + K (r_K - r_{K-1}) (a
// hypergeometric ratio is z (1 - C/k + O(1/k^2))); infinite when r >= 1. The sequence must
// not vanish where the terms do not:
//   - For alpha > 0 the Jack functions have nonnegative coefficients in the monomial basis, so
//     |C_kappa(x)| = C_kappa(|x|) when the entries of x share one sign (C_kappa(-x) =
//     (-1)^|kappa| C_kappa(x)), and then the row's own sums of |terms|, a_k, are the tail's
//     sequence: nothing in them cancels.
//   - Otherwise (mixed signs, where degree sums of |terms| can vanish by cancellation inside
//     C_kappa(y), or alpha < 0) a majorant: C_kappa(|y|) <= m^k C_kappa(1^n) for the
//     homogeneous C_kappa of degree k with m = max|y_i|, so that every term is bounded by
//         |z_kappa| C_kappa(|x|) C_kappa(|y|) / C_kappa(1^n) <= (m_x m_y)^k |term_kappa(1^n, 1^n)|,
//     and b_k = max(a_k, (m_x m_y)^k B_k) with B_k the sum of |terms| of degree k of the series
//     at x = y = 1^n (one evaluation over Scaled per call, shared by every row). For alpha < 0
//     the bound on C_kappa(|y|) has no proof; the sequence is the same and is then an estimate.
//   - A denominator parameter near a pole: the coefficient of a partition holds the factor
//     1/(q_i + c) for each of its boxes (l, j), of content c = j - 1 - (l - 1)/alpha. Where
//     |q_i + c| < 1/2 the terms of the partitions containing that box jump by up to
//     A = 1/(2 |q_i + c|) against their neighbours, which no ratio of earlier degrees shows. The
//     first partition containing (l, j) is the rectangle of degree D = l j; a jump by A from
//     degree D on turns the geometric tail sum_{d>K} b_K r^(d-K) into at most (1 + A r^(D-K-1))
//     times itself, so the tail after K is multiplied by that factor for each near pole with
//     D > K.
// One variable is exact: the term ratio t_{k+1}/t_k = xy prod(p_i + k) / (prod(q_i + k) (k+1))
// is known for every later k, so with R = |xy| sup_{k>=K} f(k), f(k) = prod|p_i + k| /
// (prod|q_i + k| (k+1)), the tail is at most |t_K| R/(1 - R). For k beyond every |p_i|, |q_i|
// the numerator factors pair with denominator factors into (k + |p|)/(k - |q|), each
// decreasing, so when np <= nq + 1 the supremum beyond a point k1 is bounded by that
// product at k1; with more numerators the series diverges (unless a p_i = -m ends it).
// A zero b_K ends the series only when B_K (or a_K for a sign-definite row) is zero: then every
// partition of degree K has a vanishing coefficient or table value that every larger partition
// inherits.
//
// Rounding. A term of degree k is a product of O(k) recurrence steps (the coefficient, the two
// Jack tables over n variables, the chain), each rounding once or twice, and the m_k terms of a
// degree (m_k <= the partitions of k into at most n parts) are added into one accumulator,
// whose errors grow like sqrt(m_k) when their signs are independent. The steps' factors mix
// whole numbers with multiples of alpha or 1/alpha (the content k - 1 - (h - 1)/alpha, alpha c + n,
// the running sums kt_j = alpha kappa_j - j and their differences, 1/alpha - 1 + kappa_n), and
// where the large part cancels, a factor of size 1 computed from parts of size |alpha| (or one of
// size alpha formed from whole numbers near 1/alpha) carries a relative error A u, A =
// max(|alpha|, 1/|alpha|), instead of u. For alpha = 1e300 the first-column factor
// (1 + 1/alpha) - 1 is 0 in every precision up to 997 bits, so that the computed terms vanish
// altogether: the magnitudes a_k cannot show such a loss, only the weight can. The estimate is
//     rounding = multiple * u * sum_k w_k a_k + (outer sum),  w_k = A (4 + k + n + sqrt(m_k)),
// the outer sum being the error of adding the degree sums in increasing degree, at most
// min(u |S_k|, |s_k|) for each addition (the nearest double to S_{k-1} + s_k is no farther from
// it than S_{k-1} is). u is the unit roundoff of the number type, multiple 2 for double (whose
// operations round correctly) and more for the wider types.
//
// converged: the whole reported error, rounding and tail, is at most tau |value| (tau = tol when
// a tolerance is given, else default_convergence), and the tail is finite. A row whose tail is
// within tau |value| while its whole error is not is limited by rounding only: more precision
// (a digit request) is its remedy. Under a digit request D the request governs the whole
// error: converged is error <= 10^-D |value| with the tail within tau |value|.
#ifndef SERIX_DETAIL_ERROR_ESTIMATE_H
#define SERIX_DETAIL_ERROR_ESTIMATE_H

#include <cmath>
#include <cstddef>

#include "detail/memory/buffer.h"
#include "detail/numbers/scaled.h"
#include "detail/series/request.h"

namespace srx::detail {

// The factor by which alpha far from 1 magnifies the rounding of one recurrence step: A =
// max(|alpha|, 1/|alpha|). (The terms are products of factors in which whole numbers meet
// multiples of alpha or of 1/alpha, and in many of them the large part cancels.)
double alpha_condition(double alpha) noexcept;

// Relative error within which a row counts as converged when no tolerance is given.
inline constexpr double default_convergence = 1e-12;

// What the error estimate of one call's rows shares: the rounding weights w_k, the near poles
// of the denominators and, where some row needs it, the majorant series B_k.
class ErrorModel {
public:
  ErrorModel() noexcept = default;
  // The model of r's series and x; B is evaluated when alpha < 0, x has entries of both signs
  // or some row of r has. out_of_memory or too_large when its storage cannot be had (the
  // model is then not to be used).
  Status prepare(const Request &r) noexcept;
  // Only the rounding weights w_k of the series (weight() and nothing else is then usable);
  // false when their storage cannot be had.
  bool prepare_weights(const Series &s) noexcept;

  int max() const noexcept { return max_; }
  int n() const noexcept { return n_; }
  double x_bound() const noexcept { return x_bound_; }
  bool has_near_poles() const noexcept { return npoles_ > 0; }
  // One variable: sup_{j >= k} f(j) of the exact ratio bound (k <= max), inf where unbounded.
  bool one_variable() const noexcept { return ratio_sup_.size() > 0; }
  double ratio_sup(int k) const noexcept { return ratio_sup_[k]; }
  // w_k of the rounding estimate (k <= max).
  double weight(int k) const noexcept { return weights_[k]; }
  // The factor on a geometric tail of ratio r after degree k from the near poles first met
  // beyond k: the product of 1 + A r^(l j - k - 1) (1 if none).
  double pole_jump_after(int k, double r) const noexcept;
  // True when the row needs the majorant (not sign-definite, or alpha < 0).
  bool needs_majorant(const double *row) const noexcept;
  // B_k, or null when it was not evaluated (or could not be).
  const Scaled *majorant() const noexcept { return majorant_.size() > 0 ? majorant_.data() : nullptr; }

private:
  struct NearPole {
    double degree; // l j, as a double (it may exceed every int)
    double jump;   // A = 1/(2 |q_i + c|) > 1 (inf at an exact pole)
  };
  bool row_sign_definite(const double *row) const noexcept;
  bool find_near_poles(const Request &r) noexcept;
  bool compute_weights(const Series &r) noexcept;
  Status evaluate_majorant(const Request &r) noexcept;
  bool compute_ratio_sup(const Request &r) noexcept;

  int max_ = 0, n_ = 0;
  double alpha_ = 0.0;
  double x_bound_ = 0.0;
  bool x_definite_ = true;
  Buffer<double> weights_;
  Buffer<Scaled> majorant_;
  Buffer<NearPole> poles_;
  Buffer<double> ratio_sup_;
  std::size_t npoles_ = 0;
};

// The tail sequence b_k of one row, fed its magnitudes a_0, a_1, ... in increasing degree; the
// last three b are kept.
class TailTracker {
public:
  TailTracker(const ErrorModel &m, const double *row) noexcept;
  // Takes a_k (k = 0, 1, ... in turn) and returns the tail estimate after degree k.
  Scaled push(Scaled a_k) noexcept;

private:
  const ErrorModel *m_;
  const Scaled *B_ = nullptr;
  bool use_majorant_ = false;
  bool one_variable_ = false;
  bool unknown_ = false; // the row needs B and its scale is not finite
  Scaled scale_, power_{1.0};
  Scaled b_[3];
  bool ended_[3] = {false, false, false};
  int k_ = -1;
};

inline Scaled to_scaled_value(double v) noexcept { return Scaled(v); }
inline Scaled to_scaled_value(Scaled v) noexcept { return v; }
template <class W> Scaled to_scaled_value(const W &v) noexcept { return v.to_scaled(); }

// The rounding estimate of a row summed to degree K, from its degree sums s and magnitudes a
// in the row's number type (double, Scaled or a wider type), for unit roundoff u and a
// multiple of u per unit of w_k a_k.
template <class In, class Mag>
Scaled rounding_estimate(const ErrorModel &m, const In *s, const Mag *a, int K, double u,
                         double multiple) noexcept {
  // The bound is linear in u: (1 + A u)^w - 1 <= 2 A u w holds while A u w <= 1. Beyond, a
  // term may have lost every digit (even to an exact 0, unseen in a_k): nothing is known.
  if (!(multiple * u * m.weight(K) <= 1.0)) return Scaled(HUGE_VAL);
  Scaled weighted(0.0), outer(0.0), S(0.0);
  const Scaled uu(u);
  for (int k = 0; k <= K; ++k) {
    const Scaled ak = to_scaled_value(a[k]);
    weighted = Scaled(m.weight(k)) * ak + weighted;
    const Scaled sk = to_scaled_value(s[k]);
    S = sk + S;
    if (k == 0) continue;
    const Scaled bySum = uu * abs(S), byTerm = abs(sk);
    outer = (abs_less(bySum, byTerm) ? bySum : byTerm) + outer;
  }
  return Scaled(multiple * u) * weighted + outer + uu * abs(S);
}

// A row's verdict from its tail, rounding and |value| (all without the prefactor, or all with
// it) against tau.
struct ConvergenceVerdict {
  bool converged = false;       // tail and tail + rounding within tau |value|
  bool converged_tail = false;  // the tail alone within tau |value|
  bool rounding_limited = false; // converged_tail but not converged
};
ConvergenceVerdict convergence(Scaled tail, Scaled rounding, Scaled abs_value, Scaled tau) noexcept;

// The natural log of the error (-inf for 0, +inf for an infinite one, NaN for NaN).
double log_of_error(Scaled error) noexcept;

} // namespace srx::detail

#endif
