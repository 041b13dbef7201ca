// The compact Jack table of the plan: its size where nothing is pruned follows from counting
// partitions by their parts, a pruned plan needs less, and the record holds no growth slack.
#include <gtest/gtest.h>

#include "detail/partition_directory.h"
#include "detail/plan.h"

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

TEST(CompactTable, RecordHoldsNoGrowthSlack) {
  const detail::Plan plan = plan_of(14, 5, 1.3);
  ASSERT_GT(plan.strip_count(), 64u);
  EXPECT_EQ(plan.bytes(), plan.steps().size() * sizeof(detail::PlanStep) +
                              plan.strip_count() * (sizeof(double) + sizeof(std::uint32_t)));
}

} // namespace
} // namespace srx::test
