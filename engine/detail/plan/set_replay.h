// The plan replayed on the tables of one set of variables (x, or one row of Y), in the compact
// table layout of the plan and the reference's order of operations (strip after strip, columns
// in increasing order), generic over the number type T. After each step the consumer gets the
// table value the step's term reads: term.shorter(k, step, S(kappa, n)) for a shorter step,
// term.full(k, step, S(rho, n)) for a full-length one, term.dropped(k, step) for a shorter
// step whose row nothing reads and whose coefficient is 0 (its term adds nothing).
#ifndef SERIX_DETAIL_SET_REPLAY_H
#define SERIX_DETAIL_SET_REPLAY_H

#include <cstddef>
#include <cstdint>

#include "detail/plan/plan.h"

namespace srx::detail {

// S: the plan's compact Jack table (plan.entries() values: zeros, S(1, m) = 1 at
// plan.empty_entry() + m - 1); pw, prod: the powers and prefixes of the set (init_powers).
template <class T, class Term>
void replay_set(const BasicPlan<T> &plan, T *S, const T *pw, const T *prod, Term &term) noexcept {
  const std::size_t n = static_cast<std::size_t>(plan.n());
  const std::size_t stride = static_cast<std::size_t>(plan.max()) + 2;
  const BasicStripRecord<T> &strips = plan.strips();
  const T *beta = strips.beta.data();
  std::size_t t = 0;
  for (std::size_t k = 0; k < plan.steps().size(); ++k) {
    const BasicPlanStep<T> &s = plan.steps()[k];
    const std::size_t h = static_cast<std::size_t>(s.h);
    if (h == n) {
      term.full(k, s, S[static_cast<std::size_t>(s.src)]);
      continue;
    }
    if (s.mode == BasicPlanStep<T>::cap_only) { // nothing of it is read: no table work
      term.dropped(k, s);
      continue;
    }
    T *row = S + s.dst; // S(kappa, m) = row[m - h]
    // S(w,h) = (prod[h]*cctmp) * S(nmu,h)
    row[0] = (prod[h] * s.factor) * S[static_cast<std::size_t>(s.src)];
    // S(w,m) = ((S(nmu,m-1)*beta) * pw(m,slm)) + S(w,m), m = h+1 .. n, strip after strip
    for (std::int32_t j = 0; j < s.nstrips; ++j, ++t) {
      const T *mu = S + strips.src(t); // S(mu, m - 1) = mu[m - 1 - h]
      const T *p = pw + strips.slm(t); // pw(m, slm) = p[stride * m]
      for (std::size_t m = h + 1; m <= n; ++m)
        row[m - h] = ((mu[m - 1 - h] * beta[t]) * p[stride * m]) + row[m - h];
    }
    // S(w,m+1) = S(w,m) + S(w,m+1), m = h .. n-1 in order
    for (std::size_t m = h; m < n; ++m) row[m + 1 - h] = row[m - h] + row[m + 1 - h];
    term.shorter(k, s, row[n - h]);
  }
}

} // namespace srx::detail

#endif
