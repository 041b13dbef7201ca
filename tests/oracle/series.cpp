/*
 * Evaluates the truncated series by adding one term per partition into the slot of its degree. The
 * constructor stores the C values at the all-ones point, which degree_sums() later divides by.
 * Each call to degree_sums() turns the Q values at x, y and their absolute values into C values,
 * then combines them with the parameter ratio. coefficient() reaches the factor of a term by
 * another route, through the hook products and the product for J at ones.
 */
#include "series.h"

#include <cmath>

namespace srx::oracle {

Real DegreeSums::total() const {
  Real s = 0;
  for (Real v : value) s += v;
  return s;
}

Real DegreeSums::total_magnitude() const {
  Real s = 0;
  for (Real v : magnitude) s += v;
  return s;
}

Real prefactor(const std::vector<Real> &x) {
  Real s = 0;
  for (Real v : x) s += v;
  return std::exp(-2 * s);
}

Real factorial(int k) {
  Real f = 1;
  for (int i = 2; i <= k; ++i) f *= i;
  return f;
}

SeriesOracle::SeriesOracle(int n, int max, Real alpha, std::vector<Real> p, std::vector<Real> q)
    : jack_(n, max, alpha), p_(std::move(p)), q_(std::move(q)) {
  // Set in the body because c_normalised() reads jack_, which must be constructed first.
  c_at_ones_ = c_normalised(std::vector<Real>(static_cast<std::size_t>(n), 1));
}

Real SeriesOracle::parameter_ratio(const Partition &kappa) const {
  for (Real a : p_)
    if (a <= 0 && a == std::floor(a) && part(kappa, 1) > -a) return 0;
  Real r = 1;
  for (Real a : p_) r *= pochhammer(a, kappa, jack_.alpha());
  for (Real b : q_) r /= pochhammer(b, kappa, jack_.alpha());
  return r;
}

Real SeriesOracle::coefficient(const Partition &kappa) const {
  const Real alpha = jack_.alpha();
  return parameter_ratio(kappa) * std::pow(alpha, size_of(kappa)) *
         upper_hook_product(kappa, alpha) /
         (lower_hook_product(kappa, alpha) * jack_j_at_ones(kappa, jack_.n(), alpha));
}

std::map<Partition, Real> SeriesOracle::c_normalised(const std::vector<Real> &v) const {
  const Real alpha = jack_.alpha();
  std::map<Partition, Real> c;
  for (const auto &[kappa, q] : jack_.evaluate(v)) {
    const int k = size_of(kappa);
    // This is J_kappa; its upper hook product cancels against the one in the divisor below.
    const Real j = upper_hook_product(kappa, alpha) * q;
    c[kappa] = std::pow(alpha, k) * factorial(k) /
               (lower_hook_product(kappa, alpha) * upper_hook_product(kappa, alpha)) * j;
  }
  return c;
}

DegreeSums SeriesOracle::degree_sums(const std::vector<Real> &x, const std::vector<Real> &y) const {
  std::vector<Real> ax, ay;
  for (Real v : x) ax.push_back(std::fabs(v));
  for (Real v : y) ay.push_back(std::fabs(v));
  const auto cx = c_normalised(x), cy = c_normalised(y);
  const auto cax = c_normalised(ax), cay = c_normalised(ay);
  // Taken from x itself for both sums, and multiplied into each term, so the totals need no
  // further scaling.
  const Real pre = prefactor(x);
  DegreeSums s;
  s.value.assign(static_cast<std::size_t>(jack_.max()) + 1, 0);
  s.magnitude.assign(s.value.size(), 0);
  for (const Partition &kappa : jack_.partitions()) {
    const int k = size_of(kappa);
    // The at() lookups, here and below, require the C maps to hold every partition the evaluator
    // lists.
    const Real scale = parameter_ratio(kappa) / (factorial(k) * c_at_ones_.at(kappa));
    s.value[static_cast<std::size_t>(k)] += pre * scale * cx.at(kappa) * cy.at(kappa);
    s.magnitude[static_cast<std::size_t>(k)] += pre * std::fabs(scale) * cax.at(kappa) * cay.at(kappa);
  }
  return s;
}

} // namespace srx::oracle
