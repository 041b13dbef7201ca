// The memory budget through the entries that are not a plan's own calls: the digit request
// (precision steps) of a plan, the definition's extended evaluation with a fixed degree and
// with the degree found by the tolerance (no ceiling), the one-argument series with and
// without a tolerance and along a curve of scales (of one X and of several), and the C entries
// under SERIX_MEMORY.
// The most a call holds at once stays within its budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

#include <serix/serix.h>
#include <serix/serix_extended.hpp>

#include "differential.h"
#include "heap_peak.h"
#include "support/environment.h"

namespace srx::test {
namespace {

// SERIX_MEMORY set for the scope of one C call.
class MemorySetting {
public:
  explicit MemorySetting(std::size_t bytes) {
    const char *old = std::getenv("SERIX_MEMORY");
    had_ = old != nullptr;
    if (had_) old_ = old;
    set_env("SERIX_MEMORY", std::to_string(bytes).c_str());
  }
  ~MemorySetting() { set_env("SERIX_MEMORY", had_ ? old_.c_str() : nullptr); }

private:
  bool had_ = false;
  std::string old_;
};

struct BudgetCase {
  int max, n;
  std::size_t rows;
  int threads;
  std::size_t budget;
};

enum class Entry {
  plan_digits,
  plan_digits_unrecorded,
  extended,
  extended_digits,
  automatic_degree,
  automatic_degree_digits,
  pfq,
  pfq_tolerance,
  pfq_scales,
  pfq_digits,
  pfq_scales_digits,
  curve,
  curve_digits,
  pfq_curves,
  pfq_curves_digits,
  serix_e,
  serix_degree_sums_e,
  serix_block,
};
const char *entry_name(Entry e) {
  switch (e) {
  case Entry::plan_digits: return "plan evaluate_extended digits";
  case Entry::plan_digits_unrecorded: return "unrecorded plan evaluate_extended digits";
  case Entry::extended: return "evaluate_extended";
  case Entry::extended_digits: return "evaluate_extended digits";
  case Entry::automatic_degree: return "evaluate_extended tol, no ceiling";
  case Entry::automatic_degree_digits: return "evaluate_extended tol, digits";
  case Entry::pfq: return "pfq";
  case Entry::pfq_tolerance: return "pfq tol";
  case Entry::pfq_scales: return "pfq_curve";
  case Entry::pfq_digits: return "pfq digits";
  case Entry::pfq_scales_digits: return "pfq_curve digits";
  case Entry::curve: return "evaluate_extended_curve";
  case Entry::curve_digits: return "evaluate_extended_curve digits";
  case Entry::pfq_curves: return "pfq_curves";
  case Entry::pfq_curves_digits: return "pfq_curves digits";
  case Entry::serix_e: return "serix_e";
  case Entry::serix_degree_sums_e: return "serix_degree_sums_e";
  case Entry::serix_block: return "serix";
  }
  return "?";
}

// The rows are drawn so that many need a digit request's precision steps: values of both signs
// whose sums cancel.
std::vector<ExtendedValue> curve_out;

Status call(Entry e, const BudgetCase &k, const Case &c, const RequestOf &q,
            std::vector<ExtendedValue> &out, std::vector<double> &values) {
  SeriesDefinition def{c.max, c.alpha, c.p.data(), 1, c.q.data(), 1, k.n};
  ExtendedOptions o;
  o.threads = k.threads;
  const double *const *rows = q.ptrs.data();
  switch (e) {
  case Entry::plan_digits:
  case Entry::plan_digits_unrecorded: {
    SeriesPlan plan;
    PlanOptions po{k.budget, k.rows, k.threads, e == Entry::plan_digits};
    if (Status s = plan.build(c.max, c.alpha, c.p.data(), 1, c.q.data(), 1, k.n, po);
        s != Status::ok)
      return s;
    o.digits = 14;
    return plan.evaluate_extended(c.x.data(), rows, k.rows, out.data(), o);
  }
  case Entry::extended: return evaluate_extended(def, c.x.data(), rows, k.rows, out.data(), o, k.budget);
  case Entry::extended_digits:
    o.digits = 14;
    return evaluate_extended(def, c.x.data(), rows, k.rows, out.data(), o, k.budget);
  case Entry::automatic_degree:
    def.max_degree = unbounded_degree;
    o.tol = 1e-9;
    return evaluate_extended(def, c.x.data(), rows, k.rows, out.data(), o, k.budget);
  case Entry::automatic_degree_digits:
    o.tol = 1e-9;
    o.digits = 14;
    return evaluate_extended(def, c.x.data(), rows, k.rows, out.data(), o, k.budget);
  case Entry::pfq: return pfq(def, rows, k.rows, out.data(), o, k.budget);
  case Entry::pfq_tolerance:
    o.tol = 1e-9;
    return pfq(def, rows, k.rows, out.data(), o, k.budget);
  case Entry::pfq_digits:
    o.digits = 14;
    return pfq(def, rows, k.rows, out.data(), o, k.budget);
  case Entry::pfq_scales:
  case Entry::pfq_scales_digits: {
    std::vector<double> scale(k.rows);
    for (std::size_t j = 0; j < k.rows; ++j) scale[j] = 1.0 / static_cast<double>(j + 1);
    if (e == Entry::pfq_scales_digits) o.digits = 14;
    return pfq_curve(def, rows[0], scale.data(), k.rows, out.data(), o, k.budget);
  }
  case Entry::curve:
  case Entry::curve_digits: {
    // Some rows along three scales: each row is a series of its own (a curve costs as many
    // evaluations as it has rows), so more rows add time, not storage.
    const double scale[3] = {0.25, 0.5, 1.0};
    const std::size_t nrows = std::min<std::size_t>(k.rows, 16);
    curve_out.resize(3 * nrows + 1);
    if (e == Entry::curve_digits) o.digits = 14;
    return evaluate_extended_curve(def, c.x.data(), rows, nrows, scale, 3, curve_out.data(), o,
                                   k.budget);
  }
  case Entry::pfq_curves:
  case Entry::pfq_curves_digits: {
    // Some X along three scales, each X a curve of its own on one of the threads.
    const double scale[3] = {0.25, 0.5, 1.0};
    const std::size_t nx = std::min<std::size_t>(k.rows, 16);
    curve_out.resize(3 * nx + 1);
    if (e == Entry::pfq_curves_digits) o.digits = 14;
    return pfq_curves(def, rows, nx, scale, 3, curve_out.data(), o, k.budget);
  }
  case Entry::serix_e:
  case Entry::serix_degree_sums_e:
  case Entry::serix_block: {
    const MemorySetting setting(k.budget);
    const serix_series s{c.max, c.alpha, c.p.data(), 1, c.q.data(), 1, static_cast<std::size_t>(k.n)};
    if (e == Entry::serix_e)
      return static_cast<Status>(serix_e(&s, c.x.data(), rows, k.rows, values.data()));
    if (e == Entry::serix_degree_sums_e)
      return static_cast<Status>(serix_degree_sums_e(&s, c.x.data(), rows, k.rows, values.data()));
    const double mx = c.max, alpha = c.alpha;
    const double *prhs[6] = {&mx, &alpha, c.p.data(), c.q.data(), c.x.data(), nullptr};
    const int counts[6] = {1, 1, 1, 1, k.n, 0};
    double *got = serix(6, rows, prhs, counts, static_cast<int>(k.rows));
    std::free(got);
    return got != nullptr ? Status::ok : Status::too_large;
  }
  }
  return Status::bad_argument;
}

TEST(EntryBudget, EveryEntryKeepsItsBudget) {
  if (!heap_peak_measurable()) GTEST_SKIP() << "the allocator keeps no count of the heap in use";
  const BudgetCase cases[] = {{30, 5, 1000, 4, std::size_t{16} << 20},
                              {30, 5, 300, 1, std::size_t{6} << 20},
                              {20, 6, 300, 3, std::size_t{4} << 20},
                              {40, 1, 65, 64, std::size_t{1} << 20},
                              {12, 3, 2, 1, std::size_t{1} << 16},
                              {40, 5, 2, 1, std::size_t{12} << 20},
                              {40, 5, 3, 2, std::size_t{24} << 20},
                              {30, 6, 2, 1, std::size_t{17} << 19}};
  for (const BudgetCase &k : cases) {
    const Case c{"Budget", k.max, 2.0, {1.3}, {2.7}, Row(static_cast<std::size_t>(k.n), 0.3), {}};
    const Rows rows = random_rows(k.rows, c.x.size(), 9, -1.5, 1.0);
    RequestOf q(c, rows);
    std::vector<ExtendedValue> out(k.rows + 1);
    std::vector<double> values(k.rows * (static_cast<std::size_t>(k.max) + 1) + 1);
    for (int e = 0; e <= static_cast<int>(Entry::serix_block); ++e) {
      Status st = Status::ok;
      const std::size_t bytes =
          peak_of([&] { return call(static_cast<Entry>(e), k, c, q, out, values); }, st);
      const std::string what = std::string(entry_name(static_cast<Entry>(e))) + ", max " +
                               std::to_string(k.max) + ", n " + std::to_string(k.n) + ", " +
                               std::to_string(k.rows) + " rows, " + std::to_string(k.threads) +
                               " threads, budget " + std::to_string(k.budget);
      EXPECT_EQ(st, Status::ok) << what;
      EXPECT_LE(bytes, k.budget) << what;
    }
  }
}

} // namespace
} // namespace srx::test
