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

// Steps of a plan, or of one segment of a streamed traversal, with their strips from the first:
// strip t has beta[t] and code[t] = src | slm << src_bits.
template <class T> struct StepSpan {
  const BasicPlanStep<T> *steps;
  std::size_t count;
  const T *beta;
  const std::uint32_t *code;
  int src_bits;
};

// The steps of `span` replayed on tables of n variables and degree MAX (stride = MAX + 2).
template <class T, class Term>
void replay_steps(const StepSpan<T> &span, std::size_t n, std::size_t stride, T *S, const T *pw,
                  const T *prod, Term &term) noexcept {
  const std::uint32_t mask = (std::uint32_t{1} << span.src_bits) - 1;
  const T *beta = span.beta;
  std::size_t t = 0;
  for (std::size_t k = 0; k < span.count; ++k) {
    const BasicPlanStep<T> &s = span.steps[k];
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
    if (h + 1 == n && s.mode == BasicPlanStep<T>::in_registers) {
      // One column to fill (most steps: h = n - 1), and no strip reads kappa's own row, so
      // its running sum stays in a register from strip to strip: the same operations.
      T last = row[1];
      const std::size_t at = stride * n;
      for (std::int32_t j = 0; j < s.nstrips; ++j, ++t) {
        const T *mu = S + (span.code[t] & mask);
        const T *p = pw + (span.code[t] >> span.src_bits);
        last = ((mu[0] * beta[t]) * p[at]) + last;
      }
      row[1] = last;
    } else {
      for (std::int32_t j = 0; j < s.nstrips; ++j, ++t) {
        const T *mu = S + (span.code[t] & mask);      // S(mu, m - 1) = mu[m - 1 - h]
        const T *p = pw + (span.code[t] >> span.src_bits); // pw(m, slm) = p[stride * m]
        for (std::size_t m = h + 1; m <= n; ++m)
          row[m - h] = ((mu[m - 1 - h] * beta[t]) * p[stride * m]) + row[m - h];
      }
    }
    // S(w,m+1) = S(w,m) + S(w,m+1), m = h .. n-1 in order
    for (std::size_t m = h; m < n; ++m) row[m + 1 - h] = row[m - h] + row[m + 1 - h];
    term.shorter(k, s, row[n - h]);
  }
}

// The whole plan on one set of variables. S: the plan's compact Jack table (plan.entries()
// values: zeros, S(1, m) = 1 at plan.empty_entry() + m - 1); pw, prod: the powers and prefixes
// of the set (init_powers).
template <class T, class Term>
void replay_set(const BasicPlan<T> &plan, T *S, const T *pw, const T *prod, Term &term) noexcept {
  const BasicStripRecord<T> &strips = plan.strips();
  const StepSpan<T> span{plan.steps().data(), plan.steps().size(), strips.beta.data(),
                         strips.code.data(), strips.src_bits};
  replay_steps(span, static_cast<std::size_t>(plan.n()), static_cast<std::size_t>(plan.max()) + 2,
               S, pw, prod, term);
}

// A term consumer that keeps, for each step k, the table value its term reads (0 for a step
// whose term adds nothing): the values of x that every row's terms are multiplied by.
template <class T> struct KeepTableValues {
  T *values;
  void shorter(std::size_t k, const BasicPlanStep<T> &, T v) noexcept { values[k] = v; }
  void full(std::size_t k, const BasicPlanStep<T> &, T v) noexcept { values[k] = v; }
  void dropped(std::size_t k, const BasicPlanStep<T> &) noexcept { values[k] = T(0.0); }
};

} // namespace srx::detail

#endif
