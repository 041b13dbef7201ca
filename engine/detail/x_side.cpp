#include "detail/x_side.h"

#include "detail/prefactor.h"
#include "detail/variable_tables.h"

namespace srx::detail {

// The plan replayed on the one set of variables x, in the compact table layout of the plan
// and the reference's order of operations (strip after strip, columns in increasing order).
Status XSide::compute(const Plan &plan, const double *x) noexcept {
  const int n = plan.n();
  TableShape shape;
  if (!shape.compute(n, plan.max(), plan.w())) return Status::too_large;
  // One entry of room so that an empty table still allocates.
  Buffer<double> S, pw, prod, empty_row;
  if (!S.allocate(plan.entries() + 1) || !pw.allocate(shape.power) ||
      !prod.allocate(shape.prefix) || !empty_row.allocate(2 * static_cast<std::size_t>(n)) ||
      !sx.allocate(plan.steps().size()))
    return Status::out_of_memory;
  // The prefixes and powers of x; the empty partition's row is set below.
  init_variable_tables(shape, x, prod.data(), pw.data(), empty_row.data());
  const std::size_t un = static_cast<std::size_t>(n);
  for (std::size_t m = 1; m <= un; ++m) S[plan.empty_entry() + m - 1] = 1.0;
  firstfac = prefactor(x, n);
  prodx_n = prod[un];

  const std::size_t stride = static_cast<std::size_t>(plan.max()) + 2;
  const StripRecord &strips = plan.strips();
  const double *beta = strips.beta.data();
  std::size_t t = 0;
  for (std::size_t k = 0; k < plan.steps().size(); ++k) {
    const PlanStep &s = plan.steps()[k];
    const std::size_t h = static_cast<std::size_t>(s.h);
    if (h == un) {
      sx[k] = S[static_cast<std::size_t>(s.src)];
      continue;
    }
    double *row = S.data() + s.dst; // S(kappa, m) = row[m - h]
    row[0] = (prod[h] * s.factor) * S[static_cast<std::size_t>(s.src)];
    for (std::int32_t j = 0; j < s.nstrips; ++j, ++t) {
      const double *mu = S.data() + strips.src(t); // S(mu, m - 1) = mu[m - 1 - h]
      const double *p = pw.data() + strips.slm(t);  // pw(m, slm) = p[stride * m]
      for (std::size_t m = h + 1; m <= un; ++m)
        row[m - h] = ((mu[m - 1 - h] * beta[t]) * p[stride * m]) + row[m - h];
    }
    for (std::size_t m = h; m < un; ++m) row[m + 1 - h] = row[m - h] + row[m + 1 - h];
    sx[k] = row[un - h];
  }
  return Status::ok;
}

} // namespace srx::detail
