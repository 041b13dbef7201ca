// A call's work counter: whichever way the call goes (the reference engine for one or two rows,
// a recorded plan over blocks, the traversal re-run for groups of rows, the extended
// evaluation's first pass), done never decreases and never exceeds total while the call runs,
// equals total when it returns, moves during a long call, and the values are those of the
// same call without a counter, bit for bit.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <serix/serix_plan.hpp>
#include <serix/serix_progress.hpp>

#include "detail/plan/series_sizes.h"
#include "detail/run/call_progress.h"
#include "plan_call.h"

namespace srx::test {
namespace {

// The bits of everything a call wrote.
std::vector<std::uint64_t> bits_of(const CallOutputs &o) {
  std::vector<std::uint64_t> b;
  for (double v : o.values) b.push_back(std::bit_cast<std::uint64_t>(v));
  for (double v : o.coef) b.push_back(std::bit_cast<std::uint64_t>(v));
  for (std::uint8_t f : o.flags) b.push_back(f);
  for (const ExtendedValue &e : o.ext) {
    b.push_back(std::bit_cast<std::uint64_t>(e.value));
    b.push_back(std::bit_cast<std::uint64_t>(e.error));
    b.push_back(static_cast<std::uint64_t>(e.degree));
  }
  return b;
}

// x and the rows vary with the row so that blocks differ.
struct Fixture {
  std::vector<double> x, ys;
  std::vector<const double *> rows;

  explicit Fixture(const Call &c)
      : x(static_cast<std::size_t>(c.n)), ys(c.rows * static_cast<std::size_t>(c.n)), rows(c.rows) {
    for (int m = 0; m < c.n; ++m) x[static_cast<std::size_t>(m)] = 0.3 + 0.1 * m;
    for (std::size_t i = 0; i < c.rows; ++i) {
      for (int m = 0; m < c.n; ++m)
        ys[i * static_cast<std::size_t>(c.n) + static_cast<std::size_t>(m)] =
            0.9 - 0.1 * m + 0.01 * static_cast<double>(i);
      rows[i] = ys.data() + i * static_cast<std::size_t>(c.n);
    }
  }

  Status run(const SeriesPlan &plan, const Call &c, WorkProgress *progress, CallOutputs &o) const {
    return call_plan(plan, c, x.data(), rows.data(), nullptr, progress, o);
  }
};

// What a watcher saw of the counter while the call ran.
struct Watch {
  std::vector<std::uint64_t> done, total;
};

Watch watch_call(const std::function<Status()> &call, const WorkProgress &progress, Status &st) {
  Watch w;
  std::atomic<bool> finished{false};
  std::thread watcher([&] {
    while (!finished.load()) {
      // total first: it is set before done starts to grow.
      w.total.push_back(progress.total.load());
      w.done.push_back(progress.done.load());
      std::this_thread::yield();
    }
  });
  st = call();
  finished.store(true);
  watcher.join();
  return w;
}

class WorkCounter : public ::testing::TestWithParam<Call> {};

TEST_P(WorkCounter, RisesToItsTotalWithoutChangingABit) {
  const Call &c = GetParam();
  const SeriesPlan plan = plan_for(c);
  ASSERT_EQ(plan.recorded(), c.record);
  const Fixture f(c);
  CallOutputs plain(c);
  ASSERT_EQ(f.run(plan, c, nullptr, plain), Status::ok);
  // A row weighs its plan's steps and strips: the partitions formed and their strips.
  detail::SeriesSizes z;
  ASSERT_TRUE(z.compute(c.max, c.n) && z.counted);
  const std::uint64_t total = c.rows * static_cast<std::uint64_t>(z.plan_steps + z.plan_strips);

  // Whether the watcher sees the call part-way depends on the scheduler: a few attempts, each
  // held to every other rule.
  bool moved = false;
  for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
    WorkProgress progress;
    CallOutputs counted(c);
    progress.done.store(12345); // left over from an earlier call: the call starts afresh
    Status st = Status::bad_argument;
    const Watch w = watch_call([&] { return f.run(plan, c, &progress, counted); }, progress, st);
    ASSERT_EQ(st, Status::ok);
    EXPECT_EQ(bits_of(counted), bits_of(plain));
    ASSERT_EQ(progress.total.load(), total);
    EXPECT_EQ(progress.done.load(), total);
    std::size_t first = 0;
    while (first < w.done.size() && w.total[first] != total) ++first; // before the call set it
    for (std::size_t i = first; i < w.done.size(); ++i) {
      ASSERT_EQ(w.total[i], total);
      ASSERT_LE(w.done[i], total);
      if (i > first) {
        ASSERT_GE(w.done[i], w.done[i - 1]) << "at sample " << i;
      }
      if (w.done[i] > 0 && w.done[i] < total) moved = true;
    }
  }
  EXPECT_TRUE(moved) << "no sample saw the call part-way";
}

// Each call takes tens of milliseconds or more, long enough to be seen part-way.
INSTANTIATE_TEST_SUITE_P(
    Ways, WorkCounter,
    ::testing::Values(Call{"reference_one_row", 40, 5, 1, 1, false, Entry::evaluate},
                      Call{"reference_two_rows_checked", 40, 5, 2, 1, false,
                           Entry::evaluate_checked},
                      Call{"recorded_blocks", 24, 4, 4000, 1, true, Entry::evaluate},
                      Call{"recorded_blocks_threads", 24, 4, 4000, 3, true, Entry::degree_sums},
                      Call{"streamed_groups", 24, 4, 4000, 2, false, Entry::evaluate_checked},
                      Call{"extended_first_pass", 24, 4, 4000, 2, true,
                           Entry::evaluate_extended}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a counted plan the unit is the partition: partitions of 1 ... MAX with at most n
// parts, by hand for small cases (the partitions of 6 into at most 3 parts: 6, 51, 42, 411,
// 33, 321, 222) and p(1) + ... + p(100) for the unrestricted one.
TEST(WorkCounter, PartitionsUpToCountsThePartitionsOfAtMostNParts) {
  struct Case {
    int max, n;
    double count;
  };
  for (const Case &k : {Case{0, 3, 0}, Case{10, 1, 10}, Case{4, 2, 2 + 2 + 3 + 1},
                        Case{6, 3, 1 + 2 + 3 + 4 + 5 + 7}, Case{5, 5, 1 + 2 + 3 + 5 + 7},
                        Case{5, 50, 1 + 2 + 3 + 5 + 7}, Case{100, 100, 1642992567}})
    EXPECT_EQ(detail::partitions_up_to(k.max, k.n), k.count)
        << k.max << " " << k.n;
}

} // namespace
} // namespace srx::test
