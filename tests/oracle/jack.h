// Jack functions Q_kappa = J_kappa / c'_kappa by the branching rule, for any number of variables.
//
// Restricting to one variable fewer expands a Jack function over horizontal strips:
//
//   Q_kappa(x_1 .. x_m) = sum over mu, kappa/mu a horizontal strip, of
//                         beta_{kappa,mu} Q_mu(x_1 .. x_{m-1}) x_m^{|kappa/mu|},
//
// with Q_empty = 1 and Q_kappa = 0 in fewer variables than kappa has parts. In the P
// normalisation (J_kappa = c_kappa P_kappa) the coefficient is psi_{kappa/mu}, the product over
// the boxes s of mu lying in a row that meets kappa/mu but in a column that does not, of
// b_mu(s)/b_kappa(s), with b_lambda(s) = lower hook / upper hook. Since Q_kappa = b_kappa P_kappa,
// where b_kappa = c_kappa/c'_kappa is the product of the b_kappa(s),
//
//   beta_{kappa,mu} = psi_{kappa/mu} b_kappa / b_mu = psi_{kappa/mu} c_kappa c'_mu / (c'_kappa c_mu).
//
// The same coefficient is also the product over the boxes s of kappa in the columns that meet
// kappa/mu of b_kappa(s)/b_mu(s) (b_mu(s) = 1 outside mu); that second form is computed too,
// only to check the first.
#ifndef SERIX_TESTS_ORACLE_JACK_H
#define SERIX_TESTS_ORACLE_JACK_H

#include <map>
#include <utility>
#include <vector>

#include "partitions.h"

namespace srx::oracle {

// beta_{kappa,mu} from psi and the hook products (mu inside kappa, kappa/mu a horizontal strip).
Real strip_coefficient(const Partition &kappa, const Partition &mu, Real alpha);

// The same coefficient as a product over the columns that meet kappa/mu.
Real strip_coefficient_by_columns(const Partition &kappa, const Partition &mu, Real alpha);

// Q_kappa(v_1 .. v_n) for every partition with |kappa| <= max and at most n parts.
class JackEvaluator {
public:
  JackEvaluator(int n, int max, Real alpha);

  // Values at v (n values), by partition.
  std::map<Partition, Real> evaluate(const std::vector<Real> &v) const;

  const std::vector<Partition> &partitions() const { return partitions_; }
  int n() const { return n_; }
  int max() const { return max_; }
  Real alpha() const { return alpha_; }

private:
  struct Strip {
    Partition mu;
    int removed;  // |kappa/mu|
    Real beta;
  };
  int n_, max_;
  Real alpha_;
  std::vector<Partition> partitions_;
  std::map<Partition, std::vector<Strip>> strips_;
};

} // namespace srx::oracle

#endif
