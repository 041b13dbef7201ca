#include "detail/plan/x_side.h"

#include "detail/numbers/prefactor.h"
#include "detail/plan/set_replay.h"
#include "detail/series/variable_tables.h"

namespace srx::detail {

bool XTables::doubles(int n, int max, std::size_t jack, std::size_t &count) noexcept {
  TableShape shape;
  std::size_t c = 0;
  return shape.compute(n, max, 0) && checked_add(jack, 1, c) && checked_add(c, shape.power, c) &&
         checked_add(c, shape.prefix, c) &&
         checked_add(c, 2 * static_cast<std::size_t>(n), count);
}

Status XTables::prepare(int n, int max, std::size_t jack, std::size_t empty,
                        const double *x) noexcept {
  n_ = n;
  stride_ = static_cast<std::size_t>(max) + 2;
  TableShape shape;
  if (!shape.compute(n, max, 0)) return Status::too_large;
  // One entry of room so that an empty table still allocates.
  Buffer<double> empty_row;
  if (!S_.allocate(jack + 1) || !pw_.allocate(shape.power) || !prod_.allocate(shape.prefix) ||
      !empty_row.allocate(2 * static_cast<std::size_t>(n)))
    return Status::out_of_memory;
  // The prefixes and powers of x; the empty partition's row is set below.
  init_variable_tables(shape, x, prod_.data(), pw_.data(), empty_row.data());
  for (std::size_t m = 1; m <= static_cast<std::size_t>(n); ++m) S_[empty + m - 1] = 1.0;
  firstfac = prefactor(x, n);
  prodx_n = prod_[static_cast<std::size_t>(n)];
  return Status::ok;
}

void XTables::replay(const PlanStep *steps, std::size_t nsteps, const double *beta,
                     const std::uint32_t *code, int src_bits, double *sx) noexcept {
  KeepTableValues<double> keep{sx};
  replay_steps(StepSpan<double>{steps, nsteps, beta, code, src_bits},
               static_cast<std::size_t>(n_), stride_, S_.data(), pw_.data(), prod_.data(), keep);
}

// The plan replayed on the one set of variables x, in the compact table layout of the plan.
Status XSide::compute(const Plan &plan, const double *x) noexcept {
  XTables tables;
  if (Status s = tables.prepare(plan.n(), plan.max(), plan.entries(), plan.empty_entry(), x);
      s != Status::ok)
    return s;
  if (!sx.allocate(plan.steps().size())) return Status::out_of_memory;
  const StripRecord &strips = plan.strips();
  tables.replay(plan.steps().data(), plan.steps().size(), strips.beta.data(), strips.code.data(),
                strips.src_bits, sx.data());
  firstfac = tables.firstfac;
  prodx_n = tables.prodx_n;
  return Status::ok;
}

} // namespace srx::detail
