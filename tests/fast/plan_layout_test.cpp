// The compact Jack table of the plan: its size where nothing is pruned follows from counting
// partitions by their parts, a pruned plan needs less, and the record holds no growth slack.
#include <gtest/gtest.h>

#include "detail/series/partition_directory.h"
#include "detail/plan/plan.h"
#include "detail/plan/series_sizes.h"

namespace srx::test {
namespace {

detail::Plan plan_of(int max, int n, double p) {
  const detail::Request r = detail::make_request(max, 2.0, {&p, 1}, {}, nullptr, n);
  detail::Plan plan;
  EXPECT_EQ(plan.build(r), detail::Status::ok);
  return plan;
}

// sum over the stored partitions N of (n + 1 - parts(N)), less one for the empty partition,
// by listing the partitions of size <= MAX with at most n - 1 parts.
std::size_t entries_by_listing(int max, int n) {
  std::size_t entries = static_cast<std::size_t>(n); // the empty partition, columns 1 .. n
  // Partitions as non-increasing sequences, extended one part at a time.
  struct Open {
    int parts, size, last;
  };
  std::vector<Open> stack{{0, 0, max}};
  while (!stack.empty()) {
    const Open o = stack.back();
    stack.pop_back();
    if (o.parts == n - 1) continue;
    for (int a = 1; a <= o.last && o.size + a <= max; ++a) {
      entries += static_cast<std::size_t>(n - o.parts); // n + 1 - (parts + 1)
      stack.push_back({o.parts + 1, o.size + a, a});
    }
  }
  return entries;
}

TEST(CompactTable, UnprunedPlanHasTheCountedEntries) {
  struct Size {
    int max, n;
  };
  for (const Size s : {Size{0, 1}, Size{9, 1}, Size{12, 2}, Size{10, 3}, Size{15, 4},
                       Size{12, 5}, Size{9, 8}, Size{6, 12}}) {
    const detail::Plan plan = plan_of(s.max, s.n, 1.3);
    std::size_t bound = 0;
    ASSERT_TRUE(detail::unpruned_entries(s.max, s.n, plan.w(), bound));
    EXPECT_EQ(plan.entries(), bound) << "MAX " << s.max << " n " << s.n;
    if (s.n > 1) {
      EXPECT_EQ(bound, entries_by_listing(s.max, s.n)) << "MAX " << s.max << " n " << s.n;
    }
  }
}

// p = -2 with alpha = 2 makes the coefficient vanish once the first row has three boxes, so
// no partition with a longer first row is formed and far fewer rows are named.
TEST(CompactTable, PrunedPlanNeedsFewerEntries) {
  const detail::Plan plan = plan_of(12, 4, -2.0);
  std::size_t bound = 0;
  ASSERT_TRUE(detail::unpruned_entries(12, 4, plan.w(), bound));
  EXPECT_LT(plan.entries(), bound);
}

// What a plan of the unpruned traversal holds is counted before it is recorded, exactly.
TEST(CompactTable, PlanSizeIsKnownBeforeRecording) {
  struct Size {
    int max, n;
  };
  for (const Size s : {Size{0, 1}, Size{9, 1}, Size{12, 2}, Size{10, 3}, Size{15, 4},
                       Size{12, 5}, Size{9, 8}, Size{6, 12}}) {
    const detail::Plan plan = plan_of(s.max, s.n, 1.3);
    detail::SeriesSizes z;
    ASSERT_TRUE(z.compute(s.max, s.n));
    ASSERT_TRUE(z.counted);
    EXPECT_EQ(z.plan_bytes, static_cast<double>(plan.bytes())) << "MAX " << s.max << " n " << s.n;
    EXPECT_EQ(z.unpruned, plan.entries()) << "MAX " << s.max << " n " << s.n;
  }
}

// With alpha = 2 and p = 3/2 the Pochhammer factor p - (4 - 1)/alpha vanishes, so every
// partition with a fourth part has coefficient 0. The traversal forms exactly one such
// partition below each partition kappa of three parts with |kappa| < MAX, namely (kappa, 1),
// and prunes everything after it; nothing reads its row. Those steps, and only those, are
// dropped, with all their strips. With p = 1.3 nothing vanishes and nothing is dropped.
TEST(DeadSteps, AreTheZeroCoefficientRowsNothingReads) {
  const int max = 12, n = 6;
  int three_parts = 0; // partitions of 3 parts and size at most MAX - 1
  for (int a = 1; a <= max; ++a)
    for (int b = 1; b <= a; ++b)
      for (int c = 1; c <= b; ++c)
        if (a + b + c <= max - 1) ++three_parts;
  const detail::Plan plan = plan_of(max, n, 1.5);
  EXPECT_EQ(plan.dropped_steps(), static_cast<std::size_t>(three_parts));
  EXPECT_GT(plan.dropped_strips(), 0u);
  for (std::size_t k = 0; k < plan.steps().size(); ++k) {
    const detail::PlanStep &s = plan.steps()[k];
    if (s.mode != detail::PlanStep::cap_only) continue;
    EXPECT_EQ(s.h, 4);
    EXPECT_EQ(s.z, 0.0);
    EXPECT_EQ(s.nstrips, 0);
  }
  EXPECT_EQ(plan_of(max, n, 1.3).dropped_steps(), 0u);
}

TEST(CompactTable, RecordHoldsNoGrowthSlack) {
  const detail::Plan plan = plan_of(14, 5, 1.3);
  ASSERT_GT(plan.strip_count(), 64u);
  EXPECT_EQ(plan.bytes(), plan.steps().size() * sizeof(detail::PlanStep) +
                              plan.strip_count() * (sizeof(double) + sizeof(std::uint32_t)));
}

} // namespace
} // namespace srx::test
