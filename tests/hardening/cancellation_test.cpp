// A call of a plan stops when its cancel flag is set from another thread: by whichever way the
// call goes (the reference engine for one row, a recorded plan over blocks, the traversal re-run
// for groups of rows, the extended evaluation), it returns cancelled, and the plan is whole
// afterwards: with the flag cleared the same call gives the bits of an uncancelled plan.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <serix/serix_plan.hpp>

#include "plan_call.h"

namespace srx::test {
namespace {

// x and every row (0.3 ... ); each of these calls takes seconds to minutes when left alone.
struct Evaluation : CallOutputs {
  std::vector<double> x, row;
  std::vector<const double *> rows;

  explicit Evaluation(const Call &c)
      : CallOutputs(c), x(static_cast<std::size_t>(c.n)), row(static_cast<std::size_t>(c.n)),
        rows(c.rows) {
    for (int m = 0; m < c.n; ++m) {
      x[static_cast<std::size_t>(m)] = 0.3 + 0.1 * m;
      row[static_cast<std::size_t>(m)] = 0.9 - 0.1 * m;
    }
    for (const double *&r : rows) r = row.data();
  }

  Status run(const SeriesPlan &plan, const Call &c, const std::atomic<bool> *cancel) {
    return call_plan(plan, c, x.data(), rows.data(), cancel, nullptr, *this);
  }
};

class Cancellation : public ::testing::TestWithParam<Call> {};

TEST_P(Cancellation, FlagSetFromAnotherThreadStopsTheCall) {
  const Call &c = GetParam();
  std::atomic<bool> cancel{false};
  const SeriesPlan plan = plan_for(c);
  ASSERT_EQ(plan.recorded(), c.record) << c.name;
  Evaluation e(c);
  std::thread stopper([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    cancel.store(true);
  });
  const Status st = e.run(plan, c, &cancel);
  stopper.join();
  EXPECT_EQ(st, Status::cancelled) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Cancellation,
    ::testing::Values(
        // One row of a long series: the reference engine, stopped within its traversal.
        Call{"reference_one_row", 200, 4, 1, 1, false, Entry::evaluate_checked},
        Call{"streamed_rows", 40, 8, 64, 3, false, Entry::evaluate},
        Call{"streamed_extended", 40, 8, 64, 2, false, Entry::evaluate_extended},
        Call{"recorded_blocks", 30, 8, 20000, 2, true, Entry::degree_sums},
        Call{"recorded_checked", 30, 8, 20000, 1, true, Entry::evaluate_checked}),
    [](const auto &info) { return std::string(info.param.name); });

// A flag already set stops a call before it starts; the flag belongs to the call, so the same
// plan then gives, with a flag that is clear or with none, the bits of a call never cancelled.
// (At 40/6 a recorded plan has more steps than one piece of a stoppable replay, so a block is
// replayed in pieces whenever a flag is given.)
TEST(CancellationFlag, SetBeforeTheCallStopsOnlyThatCall) {
  struct Size {
    int max, n;
    std::size_t rows;
  };
  for (const bool record : {true, false}) {
    for (const Size z : {Size{14, 3, 1}, Size{14, 3, 40}, Size{40, 6, 9}}) {
      const std::size_t rows = z.rows;
      const Call c{"small", z.max, z.n, rows, 2, record, Entry::evaluate};
      const SeriesPlan plan = plan_for(c);
      for (const Entry entry : {Entry::evaluate, Entry::evaluate_checked, Entry::degree_sums,
                                Entry::evaluate_extended}) {
        Call k = c;
        k.entry = entry;
        Evaluation stopped(k), again(k), reference(k);
        std::atomic<bool> cancel{true};
        EXPECT_EQ(stopped.run(plan, k, &cancel), Status::cancelled);
        cancel.store(false);
        ASSERT_EQ(again.run(plan, k, &cancel), Status::ok);
        ASSERT_EQ(reference.run(plan, k, nullptr), Status::ok);
        for (std::size_t i = 0; i < rows; ++i) {
          EXPECT_EQ(std::bit_cast<std::uint64_t>(again.values[i]),
                    std::bit_cast<std::uint64_t>(reference.values[i]));
          EXPECT_EQ(again.flags[i], reference.flags[i]);
          EXPECT_EQ(std::bit_cast<std::uint64_t>(again.ext[i].value),
                    std::bit_cast<std::uint64_t>(reference.ext[i].value));
        }
        EXPECT_EQ(again.coef, reference.coef);
      }
    }
  }
}

} // namespace
} // namespace srx::test
