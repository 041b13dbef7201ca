// Every allocation of a call may fail: for each k, the call whose k-th allocation is refused
// gives a null result, and leaks nothing (the sanitizer build's leak check runs at the end of
// each test process). Afterwards the same call, unhindered, gives the same bits as before.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "detail/memory/buffer.h"
#include "series_call.h"

namespace srx::test {
namespace {

// Counts allocations; refuses the one numbered `refuse` (1-based; 0 refuses none).
std::atomic<int> seen{0};
std::atomic<int> refuse{0};

bool gate(std::size_t) noexcept { return ++seen != refuse.load(); }

struct FailureCase {
  const char *name;
  Series series;
  Rows rows;
};

class AllocationFailure : public ::testing::TestWithParam<FailureCase> {
protected:
  void SetUp() override { detail::set_allocation_gate(gate); }
  void TearDown() override { detail::set_allocation_gate(nullptr); }

  // Runs the case with allocation `k` refused; returns the allocations seen.
  int run(int k, bool &ok, std::vector<double> &out) {
    seen = 0;
    refuse = k;
    out = evaluate(GetParam().series, GetParam().rows, &ok);
    return seen.load();
  }
};

TEST_P(AllocationFailure, EachRefusedAllocationGivesNull) {
  bool ok = false;
  std::vector<double> want, got;
  const int count = run(0, ok, want);
  ASSERT_TRUE(ok);
  ASSERT_GT(count, 0);
  for (int k = 1; k <= count; ++k) {
    run(k, ok, got);
    EXPECT_FALSE(ok) << "allocation " << k << " of " << count << " refused";
  }
  EXPECT_EQ(run(count + 1, ok, got), count);
  ASSERT_TRUE(ok);
  EXPECT_EQ(bits(got), bits(want));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AllocationFailure,
    ::testing::Values(
        FailureCase{"three_variables_four_rows",
                    {8, 2.0, {1.5}, {3.0}, {0.5, 0.25, 0.125}},
                    {{1, 2, 3}, {0.5, 0.5, 0.5}, {1, 1, 1}, {-1, 0, 2}}},
        FailureCase{"one_variable", {10, 1.0, {}, {}, {0.5}}, {{1}, {2}}},
        FailureCase{"no_rows", {6, 0.5, {1}, {}, {0.5, 1, 2, 0.25}}, {}},
        FailureCase{"max_zero", {0, 1.0, {}, {2}, {1, 2}}, {{1, 1}}},
        FailureCase{"pruned", {9, 1.0, {-2}, {}, {0.25, 0.5, 0.75}}, {{1, 1, 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace srx::test
