/*
 * Computes Jack functions by adding one variable at a time. The constructor lists, for each
 * partition, the horizontal strips that can be removed and their coefficients; these depend on
 * alpha but not on the argument, so evaluate reuses them for every v. The column form of the
 * coefficient takes no part in this.
 */
#include "jack.h"

namespace srx::oracle {

namespace {

bool row_meets_strip(const Partition &kappa, const Partition &mu, int i) {
  return part(kappa, i) > part(mu, i);
}

// Column j meets kappa/mu when kappa'_j > mu'_j (conjugates passed in).
bool column_meets_strip(const Partition &kappa_conj, const Partition &mu_conj, int j) {
  return part(kappa_conj, j) > part(mu_conj, j);
}

} // namespace

// For kappa = (2), mu = (1), alpha = 2, box (1,1) gives psi = (1/2)/(3/4) = 2/3, and the hook
// products 3 * 2 / (8 * 1) bring the result to 1/2.
Real strip_coefficient(const Partition &kappa, const Partition &mu, Real alpha) {
  const Partition kc = conjugate(kappa), mc = conjugate(mu);
  Real psi = 1;
  for (int i = 1; i <= static_cast<int>(mu.size()); ++i) {
    if (!row_meets_strip(kappa, mu, i)) continue;
    for (int j = 1; j <= part(mu, i); ++j)
      if (!column_meets_strip(kc, mc, j))
        psi *= hook_quotient(mu, i, j, alpha) / hook_quotient(kappa, i, j, alpha);
  }
  return psi * lower_hook_product(kappa, alpha) * upper_hook_product(mu, alpha) /
         (upper_hook_product(kappa, alpha) * lower_hook_product(mu, alpha));
}

Real strip_coefficient_by_columns(const Partition &kappa, const Partition &mu, Real alpha) {
  const Partition kc = conjugate(kappa), mc = conjugate(mu);
  Real phi = 1;
  // Runs over kappa, not mu, so the removed boxes count too: for (2)/(1) at alpha 2 only box (1,2)
  // contributes, again 1/2.
  for (int i = 1; i <= static_cast<int>(kappa.size()); ++i)
    for (int j = 1; j <= part(kappa, i); ++j)
      if (column_meets_strip(kc, mc, j))
        phi *= hook_quotient(kappa, i, j, alpha) / hook_quotient(mu, i, j, alpha);
  return phi;
}

JackEvaluator::JackEvaluator(int n, int max, Real alpha)
    : n_(n), max_(max), alpha_(alpha), partitions_(partitions_up_to(max, n)) {
  for (const Partition &kappa : partitions_) {
    std::vector<Strip> &list = strips_[kappa];
    for (const Partition &mu : horizontal_strip_partitions(kappa))
      list.push_back({mu, size_of(kappa) - size_of(mu), strip_coefficient(kappa, mu, alpha)});
  }
}

std::map<Partition, Real> JackEvaluator::evaluate(const std::vector<Real> &v) const {
  // fewer[mu] = Q_mu(v_1 .. v_{m-1}); starts with m = 1, i.e. no variables.
  std::map<Partition, Real> fewer{{Partition{}, 1}};
  for (int m = 1; m <= n_; ++m) {
    std::map<Partition, Real> more;
    const Real vm = v[static_cast<std::size_t>(m - 1)];
    for (const Partition &kappa : partitions_) {
      // Left out rather than stored as zero; the lookup below relies on the absence.
      if (static_cast<int>(kappa.size()) > m) continue;
      Real sum = 0;
      for (const Strip &s : strips_.at(kappa)) {
        const auto it = fewer.find(s.mu);
        if (it == fewer.end()) continue;  // mu has m parts: Q_mu(v_1 .. v_{m-1}) = 0
        // Starting from 1 makes the power 1 when nothing is removed, even for vm = 0.
        Real power = 1;
        for (int e = 0; e < s.removed; ++e) power *= vm;
        sum += s.beta * it->second * power;
      }
      more[kappa] = sum;
    }
    // Replaced only after every kappa is done, since each sum reads values in m - 1 variables.
    fewer = std::move(more);
  }
  return fewer;
}

} // namespace srx::oracle
