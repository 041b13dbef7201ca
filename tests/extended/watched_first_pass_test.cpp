// The first pass of the extended evaluation finishing rows that its a-priori underflow bound
// refuses, by watching the tables: such a row must get exactly the bits of the second pass
// (over Scaled), whichever way the call takes (one row by the reference engine, many rows
// through a recorded plan and its blocks, several threads, the automatic degree), and a row
// whose tables come near the bottom of the normal range must still go to the second pass.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <serix/serix_extended.hpp>
#include <serix/serix_plan.hpp>

#include "detail/range/extended.h"
#include "detail/range/pfq.h"
#include "detail/series/series_tables.h"
#include "extended_equality.h"
#include "fast/differential.h"

namespace srx::test {
namespace {

// Every row of the case through the second pass alone.
std::vector<ExtendedValue> second_pass(const Case &c, const Rows &rows) {
  RequestOf q(c, rows);
  std::vector<ExtendedValue> out(rows.size());
  const std::size_t stride = static_cast<std::size_t>(c.max) + 1;
  std::vector<double> coef(rows.size() * stride), mag(rows.size() * stride);
  std::vector<std::uint8_t> flags(rows.size());
  int bound = 0;
  EXPECT_EQ(detail::reference_pass_a(q.r, detail::PassA{coef.data(), mag.data(), flags.data()},
                                     bound),
            detail::Status::ok);
  const auto ctx = detail::make_extended_context(q.r, {}, bound, 0);
  std::vector<std::size_t> all(rows.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  EXPECT_EQ(detail::pass_b_rows(ctx, all.data(), all.size(), out.data(), 2), detail::Status::ok);
  return out;
}

// The first pass's own verdict on each row: its flags (watched_underflow included) and whether
// the a-priori bound admits it.
struct FirstPass {
  std::vector<std::uint8_t> flags;
  std::vector<bool> bound_admits;
};

FirstPass first_pass(const Case &c, const Rows &rows) {
  RequestOf q(c, rows);
  const std::size_t stride = static_cast<std::size_t>(c.max) + 1;
  std::vector<double> coef(rows.size() * stride), mag(rows.size() * stride);
  FirstPass f;
  f.flags.resize(rows.size());
  int bound = 0;
  EXPECT_EQ(detail::reference_pass_a(q.r, detail::PassA{coef.data(), mag.data(), f.flags.data()},
                                     bound),
            detail::Status::ok);
  for (const Row &row : rows)
    f.bound_admits.push_back(
        detail::cofactors_below(q.r, row.data(), bound, detail::pass_a_cofactor_limit));
  return f;
}

SeriesDefinition definition(const Case &c, int max) {
  return {max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
          static_cast<int>(c.q.size()), static_cast<int>(c.x.size())};
}

std::vector<const double *> pointers(const Rows &rows) {
  std::vector<const double *> ptrs;
  for (const Row &r : rows) ptrs.push_back(r.data());
  return ptrs;
}

// The extended entries of the rows by every way a call can take: one row at a time (the
// reference engine), all rows through a recorded plan on one and on three threads, and all
// rows as a definition.
std::vector<std::vector<ExtendedValue>> every_way(const Case &c, const Rows &rows) {
  const auto ptrs = pointers(rows);
  std::vector<std::vector<ExtendedValue>> ways;
  std::vector<ExtendedValue> one(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(evaluate_extended(definition(c, c.max), c.x.data(), &ptrs[i], 1, &one[i]),
              Status::ok);
  ways.push_back(one);
  SeriesPlan plan;
  EXPECT_EQ(plan.build(c.max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                       static_cast<int>(c.q.size()), static_cast<int>(c.x.size())),
            Status::ok);
  EXPECT_TRUE(plan.recorded());
  for (int threads : {1, 3}) {
    ExtendedOptions o;
    o.threads = threads;
    std::vector<ExtendedValue> all(rows.size());
    EXPECT_EQ(plan.evaluate_extended(c.x.data(), ptrs.data(), rows.size(), all.data(), o),
              Status::ok);
    ways.push_back(all);
  }
  std::vector<ExtendedValue> defined(rows.size());
  EXPECT_EQ(evaluate_extended(definition(c, c.max), c.x.data(), ptrs.data(), rows.size(),
                              defined.data()),
            Status::ok);
  ways.push_back(defined);
  return ways;
}

// Series long enough that the a-priori bound (MAX times the growth of every factor) refuses
// their rows, though every quantity stays far inside the double range. (The rows are not
// multiples of the identity, which do not take tables of their own.)
const std::vector<Case> &refused_in_range() {
  static const std::vector<Case> cases = {
      {"three variables", 120, 2.0, {}, {}, {0.9, 0.6, 0.3}, {}},
      {"small alpha, parameters", 110, 0.5, {1.5}, {3.5}, {0.7, 0.3}, {}},
      {"two variables, parameters", 110, 1.0, {-0.5}, {2.5}, {3.1, 2.2}, {}},
  };
  return cases;
}

Rows rows_of(const Case &c) {
  const std::size_t n = c.x.size();
  Rows rows = random_rows(6, n, 7, 1.1, 1.9);
  rows[2][n - 1] = -1.4;                  // mixed signs
  rows.push_back(random_rows(1, n, 9, 2.1, 3.9)[0]);
  return rows;
}

TEST(WatchedFirstPass, RowsTheBoundRefusesGetTheSecondPassBits) {
  for (const Case &c : refused_in_range()) {
    SCOPED_TRACE(c.name);
    const Rows rows = rows_of(c);
    const FirstPass f = first_pass(c, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // The case is what it is meant to be: the bound refuses, the watch clears.
      EXPECT_FALSE(f.bound_admits[i]) << "row " << i;
      EXPECT_EQ(f.flags[i], 0) << "row " << i;
    }
    const std::vector<ExtendedValue> expected = second_pass(c, rows);
    for (const auto &way : every_way(c, rows))
      for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(same_entry(way[i], expected[i])) << "row " << i;
  }
}

// With a tolerance each row stops at its own degree d, with the entry of MAX = d and no
// tolerance, though the probes below d and the evaluation at d take other ways. The rows stop
// near degree 100, past the degree (about 80) from which the bound refuses them.
TEST(WatchedFirstPass, AutomaticDegreeKeepsItsIdentity) {
  const Case c{"late", 400, 2.0, {}, {}, {6.0, 5.0, 4.0}, {}};
  Rows rows = random_rows(4, 3, 11, 2.2, 3.9);
  const auto ptrs = pointers(rows);
  ExtendedOptions o;
  o.tol = 1e-15;
  std::vector<ExtendedValue> automatic(rows.size());
  ASSERT_EQ(evaluate_extended(definition(c, c.max), c.x.data(), ptrs.data(), rows.size(),
                              automatic.data(), o),
            Status::ok);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int d = automatic[i].degree;
    Case at = c;
    at.max = d;
    EXPECT_FALSE(first_pass(at, {rows[i]}).bound_admits[0]) << "row " << i << " degree " << d;
    ExtendedValue fixed{};
    ASSERT_EQ(evaluate_extended(definition(c, d), c.x.data(), &ptrs[i], 1, &fixed), Status::ok);
    // converged and rounding_limited are judged against the tolerance, which the call at
    // MAX = d does not have.
    EXPECT_TRUE(same(automatic[i].value, fixed.value) && same(automatic[i].log_abs, fixed.log_abs) &&
                same(automatic[i].error, fixed.error) && automatic[i].degree == fixed.degree)
        << "row " << i << ": " << same_entry(automatic[i], fixed).message();
    EXPECT_TRUE(same_entry(fixed, second_pass(at, {rows[i]})[0])) << "row " << i;
  }
}

// Rows whose tables may come near the bottom of the normal range while no range flag sees it
// (alpha and x spread over many orders, y tiny and of mixed signs): the watch refuses them,
// the bound refuses them, so the second pass decides their bits; the flag is internal and
// never reaches a caller's range flags.
TEST(WatchedFirstPass, TablesNearTheBottomOfTheRangeGoToTheSecondPass) {
  const std::vector<Case> cases = {
      {"n 2", 36, 0.0082324661632069123, {}, {}, {16152407.60251978, 14538252.39427026},
       {{-3.1299051970932712e-07, 3.3890728532640701e-07}}},
      {"n 3", 33, 4.2469951015506666, {}, {}, {3306784.2173520378, 2974281.9348938707, 7010773.2650652742},
       {{-1.0264563321681465e-07, 7.3413137641048462e-08, 8.9939094621819254e-08}}},
      {"n 2, alpha 22", 35, 21.789103418705949, {}, {}, {51266844.343797989, 53189345.705327228},
       {{-1.5922201191803512e-07, -3.1432857710700505e-07}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows = c.special;
    rows.push_back(c.special[0]);
    rows.push_back(c.special[0]);
    for (double &v : rows[1]) v *= 1.001;
    for (double &v : rows[2]) v *= 0.999;
    const FirstPass f = first_pass(c, rows);
    EXPECT_EQ(f.flags[0], detail::watched_underflow);
    EXPECT_FALSE(f.bound_admits[0]);
    const std::vector<ExtendedValue> expected = second_pass(c, rows);
    for (const auto &way : every_way(c, rows))
      for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(same_entry(way[i], expected[i])) << "row " << i;
    SeriesPlan plan;
    ASSERT_EQ(plan.build(c.max, c.alpha, nullptr, 0, nullptr, 0, static_cast<int>(c.x.size())),
              Status::ok);
    const auto ptrs = pointers(rows);
    std::vector<double> values(rows.size());
    std::vector<std::uint8_t> flags(rows.size());
    ASSERT_EQ(plan.evaluate_checked(c.x.data(), ptrs.data(), rows.size(), values.data(),
                                    flags.data()),
              Status::ok);
    for (std::uint8_t flag : flags) EXPECT_EQ(flag & detail::watched_underflow, 0);
  }
}

} // namespace
} // namespace srx::test

namespace srx::test {
namespace {

// The one-argument series of X = c 1_n (no tables: the coefficients, Q_k(1^n) in closed form
// and c^|k|) at degrees where the a-priori bound refuses its double pass: the watched double
// pass finishes it, with the bits of the pass over Scaled.
TEST(WatchedFirstPass, ScalarArgumentsOfPfqGetTheSecondPassBits) {
  const double p = 3.0, q = 8.0;
  for (int n : {2, 3}) {
    SCOPED_TRACE(n);
    const int max = 110;
    const Case c{"pfq", max, 2.0, {p}, {q}, Row(static_cast<std::size_t>(n), 1.0), {}};
    Rows rows;
    for (double v : {2.5, 3.5, -2.5}) rows.push_back(Row(static_cast<std::size_t>(n), v));
    RequestOf r(c, rows);
    const std::size_t stride = static_cast<std::size_t>(max) + 1;
    std::vector<double> coef(rows.size() * stride), mag(rows.size() * stride);
    std::vector<std::uint8_t> flags(rows.size());
    int bound = 0;
    ASSERT_EQ(detail::pfq_pass_a(r.r, detail::PassA{coef.data(), mag.data(), flags.data()}, bound),
              detail::Status::ok);
    const auto ctx = detail::make_pfq_context(r.r, c.x.data(), {}, bound);
    std::vector<ExtendedValue> expected(rows.size()), got(rows.size());
    std::vector<std::size_t> all(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      all[i] = i;
      EXPECT_EQ(flags[i], 0) << "row " << i;
      EXPECT_FALSE(detail::cofactors_below(r.r, rows[i].data(), bound, detail::pass_a_cofactor_limit));
    }
    ASSERT_EQ(detail::pfq_pass_b_rows(ctx, all.data(), all.size(), expected.data(), 1),
              detail::Status::ok);
    const auto ptrs = pointers(rows);
    const SeriesDefinition s{max, 2.0, &p, 1, &q, 1, n};
    ASSERT_EQ(pfq(s, ptrs.data(), rows.size(), got.data()), Status::ok);
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_TRUE(same_entry(got[i], expected[i])) << "row " << i;
  }
}

} // namespace
} // namespace srx::test
