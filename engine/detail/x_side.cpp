#include "detail/x_side.h"

#include "detail/prefactor.h"
#include "detail/variable_tables.h"

namespace srx::detail {

Status XSide::compute(const Plan &plan, const double *x) noexcept {
  const int n = plan.n();
  TableShape shape;
  if (!shape.compute(n, plan.max(), plan.w())) return Status::too_large;
  Buffer<double> S, pw, prod;
  if (!S.allocate(shape.jack) || !pw.allocate(shape.power) || !prod.allocate(shape.prefix) ||
      !sx.allocate(plan.steps().size()))
    return Status::out_of_memory;
  init_variable_tables(shape, x, prod.data(), pw.data(), S.data());
  firstfac = prefactor(x, n);
  prodx_n = prod[static_cast<std::size_t>(n)];

  const std::size_t un = static_cast<std::size_t>(n);
  const std::size_t stride = static_cast<std::size_t>(plan.max()) + 2;
  auto at = [&](std::size_t N, std::size_t m) -> double & { return S[N * un + m - 1]; };
  const PlanStrip *strip = plan.strips().data();
  for (std::size_t k = 0; k < plan.steps().size(); ++k) {
    const PlanStep &s = plan.steps()[k];
    const std::size_t h = static_cast<std::size_t>(s.h);
    const std::size_t w = static_cast<std::size_t>(s.w);
    if (h == un) {
      sx[k] = at(static_cast<std::size_t>(s.nmu), un);
      continue;
    }
    at(w, h) = (prod[h] * s.factor) * at(static_cast<std::size_t>(s.nmu), h);
    for (std::int64_t j = 0; j < s.nstrips; ++j, ++strip) {
      const std::size_t nmu = static_cast<std::size_t>(strip->nmu);
      const std::size_t slm = static_cast<std::size_t>(strip->slm);
      for (std::size_t m = h + 1; m <= un; ++m)
        at(w, m) = ((at(nmu, m - 1) * strip->beta) * pw[stride * m + slm]) + at(w, m);
    }
    for (std::size_t m = h; m < un; ++m) at(w, m + 1) = at(w, m) + at(w, m + 1);
    sx[k] = at(w, un);
  }
  return Status::ok;
}

} // namespace srx::detail
