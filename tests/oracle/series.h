// The truncated series, term by term, from its definition:
//
//   value = exp(-2 sum x) sum over kappa, |kappa| <= MAX, at most n parts, of
//           [prod_j (p_j)_kappa / prod_j (q_j)_kappa] C_kappa(x) C_kappa(y) / (|kappa|! C_kappa(1^n)),
//
// with C_kappa = alpha^k k! / (c_kappa c'_kappa) J_kappa (k = |kappa|), J_kappa = c'_kappa Q_kappa,
// and the Q values from the branching rule (jack.h), also at 1^n for C_kappa(I_n).
//
// Why this agrees with coefficient times Q_kappa(x) Q_kappa(y): C_kappa = alpha^k k! Q_kappa / c_kappa,
// so C(x) C(y) / (k! C(1^n)) = alpha^k Q(x) Q(y) / (c_kappa Q(1^n)), and Q(1^n) = J(1^n)/c'_kappa
// turns this into
//   z_kappa Q(x) Q(y),  z_kappa = [prod (p)_kappa / prod (q)_kappa] alpha^k c'_kappa / (c_kappa J_kappa(1^n)),
// the coefficient the engine carries from partition to partition. coefficient() below computes
// z_kappa from this closed form (J(1^n) by its product over boxes), and the self-checks confirm
// that the two forms agree term by term.
#ifndef SERIX_TESTS_ORACLE_SERIES_H
#define SERIX_TESTS_ORACLE_SERIES_H

#include <vector>

#include "jack.h"

namespace srx::oracle {

// Per-degree sums of one evaluation, the prefactor included (value[0] is the prefactor), and
// the same sums with every factor replaced by its absolute value and x, y by |x|, |y|: the
// scale of the rounding error of any evaluation that forms the terms as sums of products.
// (The strip coefficients are positive for alpha > 0, so |Q(x)| <= Q(|x|).)
struct DegreeSums {
  std::vector<Real> value;
  std::vector<Real> magnitude;

  Real total() const;
  Real total_magnitude() const;
};

class SeriesOracle {
public:
  SeriesOracle(int n, int max, Real alpha, std::vector<Real> p, std::vector<Real> q);

  DegreeSums degree_sums(const std::vector<Real> &x, const std::vector<Real> &y) const;

  // Product of the Pochhammer ratios, prod (p_j)_kappa / prod (q_j)_kappa. A numerator that is
  // a non-positive integer -m terminates the series: (-m)_kappa has the factor -m + m = 0 at
  // box (1, m + 1), so every kappa with kappa_1 > m has a zero term, even where a denominator
  // symbol also vanishes (the series is then the polynomial of the remaining terms).
  Real parameter_ratio(const Partition &kappa) const;

  // z_kappa in closed form (see the comment at the top).
  Real coefficient(const Partition &kappa) const;

  // C_kappa(v) for every kappa, from the Q values.
  std::map<Partition, Real> c_normalised(const std::vector<Real> &v) const;

  const JackEvaluator &jack() const { return jack_; }

private:
  JackEvaluator jack_;
  std::vector<Real> p_, q_;
  std::map<Partition, Real> c_at_ones_;
};

// exp(-2 (x_1 + ... + x_n)).
Real prefactor(const std::vector<Real> &x);

// k!.
Real factorial(int k);

} // namespace srx::oracle

#endif
