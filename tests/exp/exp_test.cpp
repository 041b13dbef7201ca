// The correctly rounded exponential, bit for bit: against a table of correctly rounded values
// (make_exp_table.py, high-precision arithmetic), the fast double-double path and the exact
// fixed-point path each on their own, the arguments near rounding midpoints that the fast path
// must hand over, monotonicity across the branch boundaries, and the system's exp.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "detail/numbers/exp.h"

namespace srx::test {
namespace {

using detail::exp_correctly_rounded;
namespace seam = detail::exp_testing;

enum class ExpGroup {
  special,
  random_whole_range,
  random_magnitude,
  near_overflow,
  near_underflow,
  subnormal_result,
  tiny,
  near_reduction_boundaries,
  hard_to_round,
  ordinary,
};

struct ExpCase {
  ExpGroup group;
  std::uint64_t arg;
  std::uint64_t result;
  bool near_midpoint;  // e^a within 2^-99 (relative) of a rounding midpoint
};

const ExpCase kCases[] = {
#include "exp_cases.inc"
};

struct GroupName {
  ExpGroup group;
  const char *name;
};

constexpr GroupName kGroups[] = {
    {ExpGroup::special, "Special"},
    {ExpGroup::random_whole_range, "RandomWholeRange"},
    {ExpGroup::random_magnitude, "RandomMagnitude"},
    {ExpGroup::near_overflow, "NearOverflow"},
    {ExpGroup::near_underflow, "NearUnderflow"},
    {ExpGroup::subnormal_result, "SubnormalResult"},
    {ExpGroup::tiny, "Tiny"},
    {ExpGroup::near_reduction_boundaries, "NearReductionBoundaries"},
    {ExpGroup::hard_to_round, "HardToRound"},
    {ExpGroup::ordinary, "Ordinary"},
};

// Parameter names in test output are the group names.
void PrintTo(const GroupName &g, std::ostream *os) { *os << g.name; }

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }
std::uint64_t to_bits(double x) { return std::bit_cast<std::uint64_t>(x); }

std::string hex(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

std::vector<ExpCase> cases_of(ExpGroup g) {
  std::vector<ExpCase> out;
  for (const ExpCase &c : kCases)
    if (c.group == g) out.push_back(c);
  return out;
}

// Bitwise equality, except that any NaN matches a NaN.
::testing::AssertionResult same(double got, std::uint64_t want, std::uint64_t arg) {
  const double w = from_bits(want);
  if ((std::isnan(w) && std::isnan(got)) || to_bits(got) == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "e^" << hex(from_bits(arg)) << ": got " << hex(got) << ", want " << hex(w);
}

class ExpTable : public ::testing::TestWithParam<GroupName> {};

TEST_P(ExpTable, EveryValueIsTheCorrectlyRoundedOne) {
  const auto cases = cases_of(GetParam().group);
  ASSERT_FALSE(cases.empty());
  for (const ExpCase &c : cases) EXPECT_TRUE(same(exp_correctly_rounded(from_bits(c.arg)), c.result, c.arg));
}

// The exact path is what decides the rare cases; run it on every argument so that its
// reduction, series and rounding (subnormal results included) are checked everywhere.
TEST_P(ExpTable, ExactPathAloneGivesTheSameBits) {
  for (const ExpCase &c : cases_of(GetParam().group)) {
    int rounds = 0;
    EXPECT_TRUE(same(seam::exact_path(from_bits(c.arg), 192, &rounds), c.result, c.arg));
  }
}

TEST_P(ExpTable, FastPathIsRightWheneverItDecides) {
  for (const ExpCase &c : cases_of(GetParam().group)) {
    double got;
    if (seam::fast_path(from_bits(c.arg), &got)) {
      EXPECT_TRUE(same(got, c.result, c.arg));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, ExpTable, ::testing::ValuesIn(kGroups),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ExpHardCases, FastPathHandsOverEveryArgumentNearAMidpoint) {
  int near = 0;
  for (const ExpCase &c : kCases) {
    if (!c.near_midpoint) continue;
    ++near;
    double got;
    EXPECT_FALSE(seam::fast_path(from_bits(c.arg), &got)) << hex(from_bits(c.arg));
    EXPECT_TRUE(same(exp_correctly_rounded(from_bits(c.arg)), c.result, c.arg));
  }
  EXPECT_GT(near, 0) << "the table holds no argument near a rounding midpoint";
}

// e^(2^-53) = 1 + 2^-53 + 2^-107 + ...: 2^-107 above the midpoint between 1 and 1 + 2^-52.
// 112 bits (error bound about 2^-105) cannot decide it, 224 bits can.
TEST(ExpExactPath, RaisesThePrecisionUntilTheRoundingIsDecided) {
  int rounds = 0;
  EXPECT_EQ(seam::exact_path(0x1p-53, 112, &rounds), 1.0 + 0x1p-52);
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(seam::exact_path(-0x1p-54, 112, &rounds), 1.0);  // 2^-109 above 1 - 2^-54
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(seam::exact_path(0x1p-53, 224, &rounds), 1.0 + 0x1p-52);
  EXPECT_EQ(rounds, 1);
  for (const ExpCase &c : kCases) {
    if (!c.near_midpoint) continue;
    EXPECT_TRUE(same(seam::exact_path(from_bits(c.arg), 112, &rounds), c.result, c.arg));
  }
}

// The fast path's double-double lies within 2^-102 (relative) of e^a, the bound its rounding
// test relies on (with a margin: the test uses 2^-98), measured against the exact path.
TEST(ExpFastPath, DoubleDoubleErrorIsWithinItsBound) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> whole(-707.7, 709.7);
  std::uniform_real_distribution<double> small(-0.01, 0.01);
  double worst = 0.0;
  for (int i = 0; i < 20000; ++i) {
    const double a = i % 2 ? whole(gen) : small(gen);
    double hi, lo, t[3];
    int kf, ke;
    ASSERT_TRUE(seam::fast_value(a, &hi, &lo, &kf)) << hex(a);
    seam::exact_value(a, t, &ke);
    const double s = std::ldexp(1.0, ke - kf);  // the two scalings differ by at most one binade
    const double err = ((hi - t[0] * s) + (lo - t[1] * s)) - t[2] * s;
    const double rel = std::fabs(err) / (t[0] * s);
    if (rel > worst) worst = rel;
    EXPECT_LT(rel, 0x1p-102) << "e^" << hex(a);
  }
  RecordProperty("worst_relative_error_log2", std::to_string(std::log2(worst)));
}

// Consecutive doubles across every branch boundary give nondecreasing results.
TEST(ExpMonotone, AcrossBranchBoundaries) {
  const double starts[] = {-0x1.74910d52d3052p+9, -0x1.6232bdd7abcd2p+9, -0x1p-54, 0x1p-54,
                           -0x1p-53, 0x1p-53, 0x1.62e42fefa39f0p+9, -0x1.62e42fefa39efp-9,
                           0x1.62e42fefa39efp-9, 0x1.62e42fefa39efp-8};
  for (double s : starts) {
    double a = s;
    for (int i = 0; i < 30; ++i) a = std::nextafter(a, -INFINITY);
    double prev = exp_correctly_rounded(a);
    for (int i = 0; i < 60; ++i) {
      a = std::nextafter(a, INFINITY);
      const double cur = exp_correctly_rounded(a);
      EXPECT_LE(prev, cur) << "at " << hex(a);
      prev = cur;
    }
  }
}

// Wherever the system's exp differs from ours, it differs by one ulp and the exact path at a
// higher precision, independent of the fast path, confirms our value.
TEST(ExpVersusSystem, DifferencesAreOneUlpAndConfirmedByTheExactPath) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> whole(-745.2, 709.8);
  std::uniform_real_distribution<double> scale(-60.0, 9.5);
  std::uniform_real_distribution<double> small(-2.0, 2.0);
  int differ = 0;
  for (int i = 0; i < 300000; ++i) {
    double a;
    switch (i % 3) {
      case 0: a = whole(gen); break;
      case 1: a = (gen() & 1 ? -1.0 : 1.0) * std::exp2(scale(gen)); break;
      default: a = small(gen); break;
    }
    const double ours = exp_correctly_rounded(a);
    const double sys = std::exp(a);
    if (to_bits(ours) == to_bits(sys)) continue;
    ++differ;
    const std::uint64_t d = to_bits(ours) > to_bits(sys) ? to_bits(ours) - to_bits(sys) : to_bits(sys) - to_bits(ours);
    EXPECT_EQ(d, 1u) << "e^" << hex(a) << ": ours " << hex(ours) << ", system " << hex(sys);
    int rounds;
    EXPECT_EQ(to_bits(seam::exact_path(a, 384, &rounds)), to_bits(ours)) << hex(a);
  }
  RecordProperty("differences_from_system_exp", differ);
}

} // namespace
} // namespace srx::test
