// Requests whose working storage cannot exist are refused with a null result before any table
// is sized or filled, and quickly (these cases run in microseconds; an attempt would allocate
// and touch gigabytes, or be killed by the kernel under overcommit).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "detail/memory/buffer.h"
#include "detail/run/degree_sums.h"
#include "detail/series/partition_directory.h"
#include "detail/series/request.h"
#include "detail/memory/storage_limit.h"
#include "series_call.h"
#include "support/environment.h"

namespace srx::test {
namespace {

// Records the bytes of every allocation that reaches the system during a test.
std::atomic<std::size_t> largest_allocation{0};
std::atomic<std::size_t> allocated_bytes{0};

bool record(std::size_t bytes) noexcept {
  std::size_t seen = largest_allocation.load();
  while (bytes > seen && !largest_allocation.compare_exchange_weak(seen, bytes)) {}
  allocated_bytes += bytes;
  return true;
}

class Recorded : public ::testing::Test {
protected:
  void SetUp() override {
    largest_allocation = 0;
    allocated_bytes = 0;
    detail::set_allocation_gate(record);
  }
  void TearDown() override {
    detail::set_allocation_gate(nullptr);
    detail::set_working_storage_cap(0);
  }
};

// serix on `rows` copies of one row of n values (one row array, many pointers to it).
double *call(double max, int n, int rows) {
  static const std::vector<double> row(1 << 20, 0.5);
  std::vector<double> x(static_cast<std::size_t>(n), 0.25);
  std::vector<const double *> Y(static_cast<std::size_t>(rows), row.data());
  const double alpha = 2.0, p = 1.5, q = 3.0;
  const double *prhs[6] = {&max, &alpha, &p, &q, x.data(), row.data()};
  const int num_prhs[6] = {1, 1, 1, 1, n, n};
  return serix(6, Y.data(), prhs, num_prhs, rows);
}

struct Oversized {
  const char *name;
  double max;
  int n, rows;
};

class RefusedUpFront : public Recorded, public ::testing::WithParamInterface<Oversized> {};

TEST_P(RefusedUpFront, GivesNullWithoutLargeAllocations) {
  const Oversized &c = GetParam();
  double *res = call(c.max, c.n, c.rows);
  EXPECT_EQ(res, nullptr);
  std::free(res);
  // Nothing beyond a small scratch was ever handed out.
  EXPECT_LE(largest_allocation.load(), std::size_t{1} << 21);
  EXPECT_LE(allocated_bytes.load(), std::size_t{1} << 22);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedUpFront,
    ::testing::Values(
        // The partitions of size <= MAX with at most 9 parts are far more than an int counts.
        Oversized{"max_1e6_ten_variables", 1e6, 10, 1},
        Oversized{"max_near_int_max_four_variables", SERIX_MAX_DEGREE_LIMIT, 4, 1},
        Oversized{"max_1000_million_variables", 1000, 1000000, 1},
        // One variable: the directory fits, but tables and accumulators of (MAX + 2) doubles
        // per row for a thousand rows are tens of terabytes, beyond any machine's memory.
        Oversized{"max_near_int_max_one_variable_many_rows", SERIX_MAX_DEGREE_LIMIT, 1, 1000},
        Oversized{"max_near_int_max_two_variables", SERIX_MAX_DEGREE_LIMIT, 2, 1000}),
    [](const auto &info) { return std::string(info.param.name); });

// The directory count saturates exactly at the int limit: with at most two parts
// (n = 3) the count is floor(M/2) ceil(M/2) + M + 1, refused from the first M beyond.
TEST(DirectoryLimit, RefusesFromTheFirstMaxWhoseCountExceedsAnInt) {
  auto two_parts = [](std::int64_t m) { return (m / 2) * ((m + 1) / 2) + m + 1; };
  std::int64_t m = 0;
  while (two_parts(m + 1) <= INT_MAX - 1) ++m;
  int w = 0;
  ASSERT_TRUE(detail::directory_size(static_cast<int>(m), 3, w));
  EXPECT_EQ(w, two_parts(m));
  EXPECT_FALSE(detail::directory_size(static_cast<int>(m + 1), 3, w));
  EXPECT_FALSE(detail::directory_size(static_cast<int>(m + 1), 1000, w));
}

// SERIX_MEMORY for the duration of a test.
class MemorySetting : public Recorded {
protected:
  void set(std::size_t bytes) { set_env("SERIX_MEMORY", std::to_string(bytes).c_str()); }
  void TearDown() override {
    set_env("SERIX_MEMORY", nullptr);
    Recorded::TearDown();
  }
};

// The budget bounds a call's whole working storage: below the least any way of evaluating
// needs, the call is refused before anything large is allocated; at exactly that figure it
// runs and gives the bits of an unbounded call, with no allocation beyond the budget.
TEST_F(MemorySetting, WholeCallStorageIsHeldToTheBudget) {
  const Series s{14, 2.0, {1.3}, {2.7}, {0.5, 0.4, 0.3, 0.2}};
  const Rows rows(200, Row{0.75, 0.5, 0.25, 1.0});
  bool ok = false;
  const std::vector<double> free_run = evaluate(s, rows, &ok);
  ASSERT_TRUE(ok);
  const std::size_t free_total = allocated_bytes.load();

  const ParameterBlock b(s.max, s.alpha, s.p, s.q, s.x);
  std::vector<const double *> Y(rows.size(), rows[0].data());
  detail::Request r;
  ASSERT_EQ(detail::decode_request(Y.data(), b.prhs(), b.num_prhs(), static_cast<int>(rows.size()), r),
            detail::Status::ok);
  std::size_t smallest = 0;
  ASSERT_TRUE(detail::working_bytes(r, smallest));
  ASSERT_LT(smallest, free_total / 2) << "the smallest way should be much smaller";

  set(smallest - 1);
  largest_allocation = 0;
  evaluate(s, rows, &ok);
  EXPECT_FALSE(ok);
  EXPECT_LE(largest_allocation.load(), std::size_t{1} << 12);

  set(smallest);
  largest_allocation = 0;
  const std::vector<double> bounded = evaluate(s, rows, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(bits(bounded), bits(free_run));
  EXPECT_LE(largest_allocation.load(), smallest);
}

// Settings are read strictly: a number of bytes with an optional binary suffix, or a fraction
// of the available memory; anything else is not a setting.
TEST(MemorySettings, AreReadStrictly) {
  using Kind = detail::MemorySetting::Kind;
  struct Good {
    const char *text;
    Kind kind;
    double value;
  };
  for (const Good &g : {Good{"65536", Kind::bytes, 65536}, Good{"1", Kind::bytes, 1},
                        Good{"512M", Kind::bytes, 512.0 * 1024 * 1024},
                        Good{"1.5g", Kind::bytes, 1.5 * 1024 * 1024 * 1024},
                        Good{"64k", Kind::bytes, 65536}, Good{"2T", Kind::bytes, 2.0 * (1ull << 40)},
                        Good{"0.25", Kind::fraction, 0.25}, Good{".5", Kind::fraction, 0.5}}) {
    detail::MemorySetting m;
    ASSERT_TRUE(detail::parse_memory_setting(g.text, m)) << g.text;
    EXPECT_EQ(m.kind, g.kind) << g.text;
    EXPECT_EQ(m.value, g.value) << g.text;
  }
  for (const char *bad : {"", "0", "0.0", "-5", "+5", "1e9", "5 M", " 5M", "5MB", "M", "0.5K0",
                          "1..5", "nan", "inf", "0x100", "12Q", "3.", "."}) {
    detail::MemorySetting m;
    EXPECT_FALSE(detail::parse_memory_setting(bad, m)) << '"' << bad << '"';
  }
}

// A malformed SERIX_MEMORY is ignored: the budget is the default, half the available memory
// (which other processes change meanwhile, hence the wide tolerance).
TEST_F(MemorySetting, MalformedSettingGivesTheDefault) {
  set_env("SERIX_MEMORY", "lots");
  const detail::MemoryBudget budget;
  const double available = static_cast<double>(detail::available_memory());
  EXPECT_NEAR(static_cast<double>(budget.bytes()), available * detail::default_memory_fraction,
              available * 0.2);
  set_env("SERIX_MEMORY", "0.125");
  EXPECT_NEAR(static_cast<double>(detail::MemoryBudget().bytes()), available * 0.125,
              available * 0.1);
  set_env("SERIX_MEMORY", "3M");
  EXPECT_EQ(detail::MemoryBudget().bytes(), std::size_t{3} << 20);
  EXPECT_EQ(detail::MemoryBudget(std::size_t{5} << 20).bytes(), std::size_t{5} << 20)
      << "a budget asked for wins over the environment";
}

// The machine's cap is its physical memory: positive and at most the largest object size.
TEST(StorageCap, IsPhysicalMemory) {
  const std::size_t cap = detail::working_storage_cap();
  EXPECT_GT(cap, std::size_t{1} << 26);
  EXPECT_LE(cap, static_cast<std::size_t>(PTRDIFF_MAX));
}

} // namespace
} // namespace srx::test
