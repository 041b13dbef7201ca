// One call of a plan through any of its entries, as the tests of a call's control (its cancel
// flag, its work counter) make it: the series at alpha 2 with p = (1.5), q = (3), a plan built
// for the call's rows and threads, recorded or not, and every output the entries write.
#ifndef SERIX_TESTS_HARDENING_PLAN_CALL_H
#define SERIX_TESTS_HARDENING_PLAN_CALL_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <serix/serix_plan.hpp>
#include <serix/serix_progress.hpp>

namespace srx::test {

enum class Entry { evaluate, evaluate_checked, degree_sums, evaluate_extended };

struct Call {
  const char *name;
  int max, n;
  std::size_t rows;
  int threads;
  bool record;
  Entry entry;
};

inline SeriesPlan plan_for(const Call &c) {
  const double p = 1.5, q = 3.0;
  PlanOptions o;
  o.rows = c.rows;
  o.threads = c.threads;
  o.record = c.record;
  SeriesPlan plan;
  EXPECT_EQ(plan.build(c.max, 2.0, &p, 1, &q, 1, c.n, o), Status::ok) << c.name;
  return plan;
}

// What the entries write, each array sized for the call's rows (the degree sums MAX + 1 a row).
struct CallOutputs {
  std::vector<double> values, coef;
  std::vector<std::uint8_t> flags;
  std::vector<ExtendedValue> ext;

  explicit CallOutputs(const Call &c)
      : values(c.rows), coef(c.rows * (static_cast<std::size_t>(c.max) + 1)), flags(c.rows),
        ext(c.rows) {}
};

// The call's entry at x and rows (c.rows of them), with its flag and counter (either may be
// null), writing into `o`.
inline Status call_plan(const SeriesPlan &plan, const Call &c, const double *x,
                        const double *const *rows, const std::atomic<bool> *cancel,
                        WorkProgress *progress, CallOutputs &o) {
  switch (c.entry) {
  case Entry::evaluate:
    return plan.evaluate(x, rows, c.rows, o.values.data(), c.threads, cancel, progress);
  case Entry::evaluate_checked:
    return plan.evaluate_checked(x, rows, c.rows, o.values.data(), o.flags.data(), c.threads,
                                 cancel, progress);
  case Entry::degree_sums:
    return plan.degree_sums(x, rows, c.rows, o.coef.data(), c.threads, cancel, progress);
  case Entry::evaluate_extended: {
    ExtendedOptions options;
    options.threads = c.threads;
    options.cancel = cancel;
    options.progress = progress;
    return plan.evaluate_extended(x, rows, c.rows, o.ext.data(), options);
  }
  }
  return Status::bad_argument;
}

} // namespace srx::test

#endif
