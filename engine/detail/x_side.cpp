#include "detail/x_side.h"

#include "detail/prefactor.h"
#include "detail/set_replay.h"
#include "detail/variable_tables.h"

namespace srx::detail {

// The plan replayed on the one set of variables x (set_replay.h).
Status XSide::compute(const Plan &plan, const double *x) noexcept {
  const int n = plan.n();
  TableShape shape;
  if (!shape.compute(n, plan.max(), plan.w())) return Status::too_large;
  // One entry of room so that an empty table still allocates.
  Buffer<double> S, pw, prod;
  if (!S.allocate(plan.entries() + 1) || !pw.allocate(shape.power) ||
      !prod.allocate(shape.prefix) || !sx.allocate(plan.steps().size()))
    return Status::out_of_memory;
  // The prefixes and powers of x, and the empty partition's compact row.
  init_powers(shape, x, prod.data(), pw.data());
  const std::size_t un = static_cast<std::size_t>(n);
  for (std::size_t m = 1; m <= un; ++m) S[plan.empty_entry() + m - 1] = 1.0;
  firstfac = prefactor(x, n);
  prodx_n = prod[un];

  // The term of each step reads S(kappa, n) or S(rho, n): kept per step.
  struct Keep {
    double *sx;
    void shorter(std::size_t k, const PlanStep &, double v) noexcept { sx[k] = v; }
    void full(std::size_t k, const PlanStep &, double v) noexcept { sx[k] = v; }
  } keep{sx.data()};
  replay_set(plan, S.data(), pw.data(), prod.data(), keep);
  return Status::ok;
}

} // namespace srx::detail
