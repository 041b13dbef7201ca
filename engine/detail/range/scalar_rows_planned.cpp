#include "detail/range/scalar_rows_planned.h"

#include <cmath>
#include <cstdint>

#include "detail/memory/buffer.h"
#include "detail/memory/storage_limit.h"
#include "detail/plan/x_side.h"
#include "detail/range/pfq.h"
#include "detail/series/partition_directory.h"
#include "detail/series/series_tables.h"
#include "detail/series/traversal.h"

namespace srx::detail {

namespace {

// Q_k(1^n) is kept and rounded to double exactly as the one-argument tables keep and round it
// (renormalise, unit_jack_to_double).

// The traversal's visitor: no strips; each term reads the next value of x's table that the
// plan's replay kept (one per formed partition, in the traversal's order), with the orders of
// the one-argument tables for a row with tables:
//   shorter:     prod = Sx(w, n) * U(w)
//   full-length: cc = (prod(x) * tsq) * cc;  prod = (U(nmu) * cc) * Sx(nmu, n).
class PlannedXTerms {
public:
  bool prepare(const double *sx, std::size_t count, double prodx_n, int n, int w, double alpha,
               const SeriesSinks<double> &sinks) noexcept {
    if (!level_.allocate(static_cast<std::size_t>(n) + 1) ||
        !unit_.allocate(static_cast<std::size_t>(w) + 1))
      return false;
    sx_ = sx;
    count_ = count;
    prodn_ = prodx_n;
    n_ = n;
    alpha_ = alpha;
    sinks_ = sinks;
    for (int h = 0; h <= n; ++h) level_[static_cast<std::size_t>(h)] = UnitJack{};
    unit_[1] = 1.0;
    sinks_.coef[0] = 1.0;
    sinks_.abs[0] = 1.0;
    // The row has tables: the a-priori bound decides for it, as in pfq_pass_a.
    sinks_.flags[0] |= watched_underflow;
    return true;
  }

  bool needs_strips() const noexcept { return false; }
  // Every formed partition took one value: the plan and this traversal saw the same ones.
  bool all_read() const noexcept { return next_ == count_; }

  void formed(const int *l, int h, int, int w) noexcept {
    if (w == 0) return;
    const std::size_t at = static_cast<std::size_t>(h);
    UnitJack u = l[h] == 1 ? level_[at - 1] : level_[at];
    u.significand *= unit_jack_step(l, h, n_, alpha_);
    renormalise(u);
    level_[at] = u;
    unit_[static_cast<std::size_t>(w)] = unit_jack_to_double(u);
  }
  void first_column(int, int, int, double) noexcept {}
  void strip(int, int, int, double, int) noexcept {}
  void empty_strip(int, int) noexcept {}

  void shorter_term(int w, int sl, double z) noexcept {
    const double prod = value() * unit_[static_cast<std::size_t>(w)];
    const std::size_t k = static_cast<std::size_t>(sl);
    sinks_.add_term(0, k, z, prod);
    sinks_.cap_sum(0, k);
  }
  void restart_chain() noexcept { cc_ = 1.0; }
  void full_length_term(int nmu, double tsq, int sl, double z) noexcept {
    const double step = prodn_ * tsq, before = cc_;
    cc_ = step * before;
    const double prod = (unit_[static_cast<std::size_t>(nmu)] * cc_) * value();
    const std::size_t k = static_cast<std::size_t>(sl);
    sinks_.add_term(0, k, z, prod);
    sinks_.check_sum(0, k);
  }

private:
  // The next kept value; past the plan's steps (which a matching traversal never reaches) 0,
  // and all_read() then fails.
  double value() noexcept { return next_ < count_ ? sx_[next_++] : (++next_, 0.0); }

  const double *sx_ = nullptr;
  std::size_t count_ = 0, next_ = 0;
  double prodn_ = 0.0, cc_ = 1.0, alpha_ = 0.0;
  int n_ = 0;
  SeriesSinks<double> sinks_;
  Buffer<UnitJack> level_;
  Buffer<double> unit_;
};

} // namespace

bool planned_x_bytes(const Plan &plan, std::size_t &bytes) noexcept {
  std::size_t tables = 0, values = 0;
  return XTables::doubles(plan.n(), plan.max(), plan.entries(), tables) &&
         checked_add(tables, plan.steps().size(), values) &&
         checked_add(values, static_cast<std::size_t>(plan.w()) + 1, values) &&
         checked_mul(values, sizeof(double), bytes) &&
         checked_add(bytes, (static_cast<std::size_t>(plan.n()) + 1) * sizeof(UnitJack), bytes);
}

Status planned_x_pass_a(const Plan &plan, const Request &q, const double *x, const PassA &out,
                        int &coefficient_exponent_bound, std::size_t budget) noexcept {
  std::size_t bytes = 0;
  if (!planned_x_bytes(plan, bytes) || bytes > budget) return Status::too_large;
  XSide side;
  if (Status s = side.compute(plan, x); s != Status::ok) return s;
  const std::size_t stride = static_cast<std::size_t>(q.max) + 1;
  for (std::size_t k = 0; k < stride; ++k) out.coef[k] = out.abs[k] = 0.0;
  out.flags[0] = 0;
  Traversal traversal;
  PlannedXTerms terms;
  if (!traversal.prepare(q, plan.w()) ||
      !terms.prepare(side.sx.data(), plan.steps().size(), side.prodx_n, q.n, plan.w(), q.alpha,
                     SeriesSinks<double>{out.coef, out.abs, out.flags}))
    return Status::out_of_memory;
  traversal.run(terms);
  if (!terms.all_read()) return Status::too_large;
  // The strips' factors are in the plan's events, which its recording traversal met.
  out.flags[0] |= static_cast<std::uint8_t>(traversal.range_events() | plan.range_events());
  coefficient_exponent_bound = traversal.coefficient_exponent_bound();
  return Status::ok;
}

} // namespace srx::detail
