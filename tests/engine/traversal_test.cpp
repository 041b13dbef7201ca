// The partition traversal and directory, observed through a recording visitor: order of the
// partitions, their numbers, the strips of a partition and the factors that must be exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "detail/series/partition_directory.h"
#include "detail/series/request.h"
#include "detail/series/traversal.h"

namespace srx::test {
namespace {

using Partition = std::vector<int>;

struct Formed {
  Partition kappa;
  int w;
};

struct Strip {
  Partition kappa;
  int nmu, slm;
  double beta;
};

// Records the partitions formed and the strip operations, and nothing else.
struct Recorder {
  std::vector<Formed> formed_list;
  std::vector<Strip> strips;
  std::vector<double> first_column_factors;
  Partition current;

  void formed(const int *l, int h, int, int w) {
    current.assign(l + 1, l + 1 + h);
    formed_list.push_back({current, w});
  }
  void first_column(int, int, int, double cctmp) { first_column_factors.push_back(cctmp); }
  void strip(int, int, int nmu, double beta, int slm) { strips.push_back({current, nmu, slm, beta}); }
  void empty_strip(int, int) {}
  void shorter_term(int, int, double) {}
  void restart_chain() {}
  void full_length_term(int, double, int, double) {}
};

Recorder traverse(int max, int n, double alpha, std::vector<double> p = {}, std::vector<double> q = {}) {
  const detail::Request r = detail::make_request(max, alpha, p, q, nullptr, n);
  int w = 0;
  EXPECT_TRUE(detail::directory_size(max, n, w));
  detail::Traversal t;
  EXPECT_TRUE(t.prepare(r, w));
  Recorder rec;
  t.run(rec);
  return rec;
}

std::vector<Partition> partitions(const Recorder &rec) {
  std::vector<Partition> out;
  for (const Formed &f : rec.formed_list) out.push_back(f.kappa);
  return out;
}

TEST(Traversal, VisitsPartitionsDepthFirstExtendingBeforeGrowing) {
  EXPECT_EQ(partitions(traverse(3, 2, 2.0)),
            (std::vector<Partition>{{1}, {1, 1}, {2}, {2, 1}, {3}}));
  EXPECT_EQ(partitions(traverse(3, 3, 2.0)),
            (std::vector<Partition>{{1}, {1, 1}, {1, 1, 1}, {2}, {2, 1}, {3}}));
}

// Every partition of size <= MAX with at most n parts is formed exactly once.
TEST(Traversal, FormsEachPartitionOnce) {
  struct Case { int max, n; std::size_t count; };
  // Counts of partitions of 1..MAX with at most n parts.
  for (const Case c : {Case{10, 1, 10}, Case{10, 2, 35}, Case{8, 3, 40}, Case{12, 12, 271}}) {
    const auto all = partitions(traverse(c.max, c.n, 1.5));
    EXPECT_EQ(all.size(), c.count) << "MAX " << c.max << " n " << c.n;
    auto sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  }
}

TEST(Directory, NumbersFollowTheWorkedExample) {
  int w = 0;
  ASSERT_TRUE(detail::directory_size(4, 3, w));
  EXPECT_EQ(w, 9);
  std::vector<std::pair<Partition, int>> numbers;
  for (const Formed &f : traverse(4, 3, 2.0).formed_list)
    if (f.kappa.size() < 3) numbers.emplace_back(f.kappa, f.w);
  const std::vector<std::pair<Partition, int>> want{
      {{1}, 2}, {{1, 1}, 6}, {{2}, 3}, {{2, 1}, 7}, {{2, 2}, 8}, {{3}, 4}, {{3, 1}, 9}, {{4}, 5}};
  EXPECT_EQ(numbers, want);
}

// Stored partitions have numbers 2 .. w, each used once; n = 2 stores only one-part ones.
TEST(Directory, NumbersFillTheDirectoryExactly) {
  struct Case { int max, n; };
  for (const Case c : {Case{0, 3}, Case{6, 2}, Case{9, 3}, Case{8, 5}, Case{7, 9}}) {
    int w = 0;
    ASSERT_TRUE(detail::directory_size(c.max, c.n, w));
    std::vector<int> seen;
    for (const Formed &f : traverse(c.max, c.n, 2.0).formed_list)
      if (static_cast<int>(f.kappa.size()) < c.n) seen.push_back(f.w);
    std::sort(seen.begin(), seen.end());
    std::vector<int> want(static_cast<std::size_t>(w - 1));
    std::iota(want.begin(), want.end(), 2);
    EXPECT_EQ(seen, want) << "MAX " << c.max << " n " << c.n;
  }
}

TEST(Directory, SizeCountsStoredPartitions) {
  int w = 0;
  ASSERT_TRUE(detail::directory_size(7, 1, w));
  EXPECT_EQ(w, 8);  // MAX + 1 for one variable, although only the empty partition is stored
  ASSERT_TRUE(detail::directory_size(0, 4, w));
  EXPECT_EQ(w, 1);
  ASSERT_TRUE(detail::directory_size(10, 3, w));
  EXPECT_EQ(w, 36);  // 1 + partitions of 1..10 into at most 2 parts
  EXPECT_FALSE(detail::directory_size(1000000, 10, w));  // does not fit an int
}

// kappa = (3,1): strips mu = (3), (2,1), (2), (1,1), (1), with |kappa/mu| = 1, 1, 2, 2, 3.
TEST(Strips, OdometerOrderOfAPartitionWithTwoCorners) {
  const Recorder rec = traverse(4, 3, 2.0);
  std::vector<std::pair<int, int>> got;
  for (const Strip &s : rec.strips)
    if (s.kappa == Partition{3, 1}) got.emplace_back(s.nmu, s.slm - 1);
  const std::vector<std::pair<int, int>> want{{4, 1}, {7, 1}, {3, 2}, {6, 2}, {2, 3}};
  EXPECT_EQ(got, want);
}

// One corner row: the strips shorten the last row, longest mu first.
TEST(Strips, EqualRowsShortenTheLastRow) {
  const Recorder rec = traverse(6, 4, 2.0);
  std::vector<std::pair<int, int>> got;
  for (const Strip &s : rec.strips)
    if (s.kappa == Partition{2, 2}) got.emplace_back(s.nmu, s.slm - 1);
  // (2,1) is 7 + ... : take the numbers from the formed list instead of hard-coding them.
  int n21 = 0, n2 = 0;
  for (const Formed &f : rec.formed_list) {
    if (f.kappa == Partition{2, 1}) n21 = f.w;
    if (f.kappa == Partition{2}) n2 = f.w;
  }
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{n21, 1}, {n2, 2}}));
}

// For kappa = (1): one strip, beta = 1/alpha exactly, and the first-column factor is exactly
// 1/alpha for alpha >= 1: the factor is ((2 - alpha) + (alpha - 1))/(1 + (alpha - 1)), whose
// sums are exact there, so it is one rounded division 1/alpha.
TEST(Strips, FirstBoxFactorsAreExactlyOneOverAlpha) {
  for (double alpha : {1.0, 2.0, 3.0, 0.5, 7.25, 1e3, 12345.0, 9007199254740992.0}) {
    const Recorder rec = traverse(1, 3, alpha);
    ASSERT_EQ(rec.strips.size(), 1u);
    EXPECT_EQ(rec.strips[0].beta, 1.0 / alpha) << alpha;
    ASSERT_FALSE(rec.first_column_factors.empty());
    if (alpha >= 1.0) {
      EXPECT_EQ(rec.first_column_factors[0], 1.0 / alpha) << alpha;
    }
  }
}

// A numerator -m makes the coefficient of (m + 1) exactly zero; the traversal ends there.
TEST(Pruning, NonPositiveIntegerNumeratorEndsTheTraversal) {
  const auto all = partitions(traverse(8, 3, 2.0, {-2.0}));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), Partition{3});
  for (const Partition &k : all) EXPECT_LE(k[0], 3);
}

} // namespace
} // namespace srx::test
