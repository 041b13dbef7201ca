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

#include "detail/buffer.h"
#include "detail/degree_sums.h"
#include "detail/partition_directory.h"
#include "detail/request.h"
#include "detail/storage_limit.h"
#include "series_call.h"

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

// The cap on a call's whole working storage: with every single allocation below it but the
// total above, the call is refused; with a little room it runs and gives the uncapped values.
TEST_F(Recorded, WholeCallStorageIsHeldToTheCap) {
  const Series s{30, 2.0, {1.5}, {3.0}, {0.5}};
  const Rows rows(200, Row{0.75});
  bool ok = false;
  const std::vector<double> free_run = evaluate(s, rows, &ok);
  ASSERT_TRUE(ok);
  const std::size_t total = allocated_bytes.load(), largest = largest_allocation.load();
  ASSERT_LT(largest + (total - largest) / 2, total - 4096);

  // Room for the largest array, and half of what the others need besides.
  detail::set_working_storage_cap(largest + (total - largest) / 2);
  evaluate(s, rows, &ok);
  EXPECT_FALSE(ok);

  detail::set_working_storage_cap(total);
  const std::vector<double> capped = evaluate(s, rows, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(bits(capped), bits(free_run));
}

// The machine's cap is its physical memory: positive and at most the largest object size.
TEST(StorageCap, IsPhysicalMemory) {
  const std::size_t cap = detail::working_storage_cap();
  EXPECT_GT(cap, std::size_t{1} << 26);
  EXPECT_LE(cap, static_cast<std::size_t>(PTRDIFF_MAX));
}

} // namespace
} // namespace srx::test
