// parallel_each: every item once, the first failure decides the call and stops the workers, a
// cancel flag stops them, and a worker that cannot have its storage leaves its items to the others.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "detail/run/parallel_for.h"

namespace srx::detail {
namespace {

// How often each item ran.
struct Runs {
  // The vector gets its full size here because atomics can be neither copied nor moved, so it
  // could not grow later; every count starts at zero.
  explicit Runs(std::size_t count) : times(count) {}
  std::vector<std::atomic<int>> times;
  int total() const {
    int t = 0;
    for (const auto &k : times) t += k.load();
    return t;
  }
};

TEST(ParallelEach, RunsEveryItemOnceForAnyNumberOfWorkers) {
  for (std::size_t workers : {1, 2, 7}) {
    // Zero items must still give ok, and 7 workers on 1 or 5 items covers having more workers than
    // work.
    for (std::size_t count : {0, 1, 5, 100}) {
      Runs runs(count);
      const Status s = parallel_each(workers, count, [&](std::size_t item) noexcept {
        runs.times[item].fetch_add(1);
        return Status::ok;
      });
      EXPECT_EQ(s, Status::ok) << workers << " workers, " << count << " items";
      // Counts are checked item by item because a sum of 100 could hide one item skipped and
      // another run twice.
      for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(runs.times[i].load(), 1) << "item " << i << " of " << count << ", " << workers;
    }
  }
}

TEST(ParallelEach, FirstFailureDecidesAndStopsTheWorkers) {
  Runs runs(10);
  // A single worker makes the order predictable. Item 5 fails with a different status, so carrying
  // on past item 3 could show in the result as well as in the count.
  const Status s = parallel_each(1, 10, [&](std::size_t item) noexcept {
    runs.times[item].fetch_add(1);
    if (item == 3) return Status::too_large;
    if (item == 5) return Status::out_of_memory;
    return Status::ok;
  });
  EXPECT_EQ(s, Status::too_large);
  EXPECT_EQ(runs.total(), 4); // items 0 .. 3, none after the failure
}

TEST(ParallelEach, OneFailingItemIsTheResultOnEveryNumberOfWorkers) {
  for (std::size_t workers : {1, 3, 8}) {
    const Status s = parallel_each(workers, 50, [](std::size_t item) noexcept {
      // Only item 17 fails, so the expected status does not depend on which worker reaches it
      // first.
      return item == 17 ? Status::out_of_memory : Status::ok;
    });
    EXPECT_EQ(s, Status::out_of_memory) << workers;
  }
}

TEST(ParallelEach, CancelFlagStopsBeforeTheNextItem) {
  // The flag is already set when the call starts, so none of the four workers may run even one
  // item.
  std::atomic<bool> cancel{true};
  Runs before(8);
  EXPECT_EQ(parallel_each(
                4, 8, [&](std::size_t item) noexcept {
                  before.times[item].fetch_add(1);
                  return Status::ok;
                },
                &cancel),
            Status::cancelled);
  EXPECT_EQ(before.total(), 0);

  cancel.store(false);
  Runs during(8);
  EXPECT_EQ(parallel_each(
                1, 8, [&](std::size_t item) noexcept {
                  during.times[item].fetch_add(1);
                  // Item 2 raises the flag but still finishes and is counted, giving items 0, 1
                  // and 2. With more workers, others could already be inside later items and the
                  // total would vary.
                  if (item == 2) cancel.store(true);
                  return Status::ok;
                },
                &cancel),
            Status::cancelled);
  EXPECT_EQ(during.total(), 3);
}

struct Storage {
  bool ready = false;
};

TEST(ParallelEach, WorkerWithoutStorageLeavesItsItemsToTheOthers) {
  // Every worker but one is refused its storage: the one left takes every item.
  std::atomic<int> refused{0};
  Runs runs(40);
  const Status s = parallel_each_with<Storage>(
      4, 40,
      [&](Storage &st) noexcept {
        // fetch_add returns the value before the increment, so the callers that see 0, 1 and 2 are
        // refused and the one that sees 3 is accepted, whatever order the workers arrive in.
        if (refused.fetch_add(1) < 3) return Status::out_of_memory;
        st.ready = true;
        return Status::ok;
      },
      [&](Storage &st, std::size_t item) noexcept {
        // An item run with unprepared storage adds 100 instead of 1, so the check for exactly 1
        // below catches that as well as skipped or repeated items.
        runs.times[item].fetch_add(st.ready ? 1 : 100);
        return Status::ok;
      });
  EXPECT_EQ(s, Status::ok);
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(runs.times[i].load(), 1) << i;
}

TEST(ParallelEach, NoWorkerWithStorageFailsWithThePreparationsStatus) {
  for (std::size_t workers : {1, 3}) {
    Runs runs(6);
    // With every preparation refused, nobody is left to take the six items, so the call must
    // report that status rather than ok with the work undone.
    const Status s = parallel_each_with<Storage>(
        workers, 6, [](Storage &) noexcept { return Status::out_of_memory; },
        [&](Storage &, std::size_t item) noexcept {
          runs.times[item].fetch_add(1);
          return Status::ok;
        });
    EXPECT_EQ(s, Status::out_of_memory) << workers;
    EXPECT_EQ(runs.total(), 0);
  }
}

} // namespace
} // namespace srx::detail
