// Rows y = c 1_n of the two-argument extended evaluation: their terms are c^|k| times those of
// the one-argument series of x, so they take no tables of their own. Their entries must be the
// same bits by every way a call takes, within the error estimate of the recurrences with
// tables, and leave the other rows of a call untouched; with a tolerance each row's entry is
// that of the evaluation at its own stopping degree.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <serix/serix_extended.hpp>
#include <serix/serix_plan.hpp>

#include "detail/plan/plan.h"
#include "detail/range/extended.h"
#include "detail/range/pfq.h"
#include "detail/range/scalar_rows_planned.h"
#include "extended_equality.h"
#include "fast/differential.h"

namespace srx::test {
namespace {

std::vector<const double *> pointers(const Rows &rows) {
  std::vector<const double *> ptrs;
  for (const Row &r : rows) ptrs.push_back(r.data());
  return ptrs;
}

SeriesDefinition definition(const Case &c, int max) {
  return {max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
          static_cast<int>(c.q.size()), static_cast<int>(c.x.size())};
}

// x general or itself a multiple of the identity, rows of either sign, 0, large and tiny
// scales, parameters, alpha away from 2, and an x whose one-argument series leaves the double
// range (its sums formed again over Scaled).
const std::vector<Case> &cases() {
  static const std::vector<Case> all = {
      {"Wishart-like", 40, 2.0, {3.0}, {8.0}, {2.5, 2.1, 1.6, 1.2, 0.9}, {}},
      {"x scalar too", 40, 2.0, {3.0}, {8.0}, {1.7, 1.7, 1.7, 1.7, 1.7}, {}},
      {"alpha 0.7, 2F1", 30, 0.7, {1.5, -0.4}, {2.5}, {0.6, -0.3, 0.2}, {}},
      {"one variable", 60, 1.3, {0.5}, {1.5}, {2.0}, {}},
      {"beyond double", 120, 2.0, {}, {}, {300.0, 200.0}, {}},
  };
  return all;
}

Rows scalar_rows(std::size_t n) {
  Rows rows;
  for (double c : {2.0, -1.5, 0.0, 0.37, 11.0, 1e-9}) rows.push_back(Row(n, c));
  return rows;
}

// The entries of the rows by the ways a call can take: a plan with all rows, one row at a
// time as a definition, and the reference path.
std::vector<std::vector<ExtendedValue>> every_way(const Case &c, const Rows &rows) {
  const auto ptrs = pointers(rows);
  std::vector<std::vector<ExtendedValue>> ways(3, std::vector<ExtendedValue>(rows.size()));
  SeriesPlan plan;
  EXPECT_EQ(plan.build(c.max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                       static_cast<int>(c.q.size()), static_cast<int>(c.x.size())),
            Status::ok);
  EXPECT_EQ(plan.evaluate_extended(c.x.data(), ptrs.data(), rows.size(), ways[0].data()),
            Status::ok);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(evaluate_extended(definition(c, c.max), c.x.data(), &ptrs[i], 1, &ways[1][i]),
              Status::ok);
  RequestOf q(c, rows);
  EXPECT_EQ(detail::reference_extended(q.r, {}, ways[2].data()), detail::Status::ok);
  return ways;
}

TEST(ScalarRows, SameBitsEveryWayAndWithinTheErrorOfTheTables) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const Rows rows = scalar_rows(c.x.size());
    const auto ways = every_way(c, rows);
    RequestOf q(c, rows);
    std::vector<ExtendedValue> tabled(rows.size());
    int bound = 0;
    ASSERT_EQ(detail::tabled_without_digits(q.r, {}, tabled.data(), bound), detail::Status::ok);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("c = " + std::to_string(rows[i][0]));
      for (std::size_t w = 1; w < ways.size(); ++w) EXPECT_TRUE(same_entry(ways[w][i], ways[0][i]));
      const ExtendedValue &v = ways[0][i], &t = tabled[i];
      EXPECT_EQ(v.degree, t.degree);
      EXPECT_EQ(v.sign, t.sign);
      // Within the recurrences' own estimate, in the log where the value leaves the doubles.
      if (std::isfinite(t.value) && t.value != 0.0) {
        EXPECT_LE(std::fabs(v.value - t.value), t.error) << v.value << " vs " << t.value;
      }
      EXPECT_LE(std::fabs(v.log_abs - t.log_abs), 1e-13 * std::fmax(1.0, std::fabs(t.log_abs)));
      EXPECT_EQ(v.converged, t.converged);
    }
  }
}

// Scalar and other rows in one call: each part has the entries it has alone.
TEST(ScalarRows, OtherRowsOfTheCallAreUntouched) {
  const Case &c = cases()[0];
  const std::size_t n = c.x.size();
  Rows general = random_rows(5, n, 3, 0.4, 2.2);
  const Rows scalar = scalar_rows(n);
  Rows mixed;
  for (std::size_t i = 0; i < general.size(); ++i) {
    mixed.push_back(general[i]);
    mixed.push_back(scalar[i]);
  }
  const auto alone_general = every_way(c, general)[0];
  const auto alone_scalar = every_way(c, scalar)[0];
  for (int threads : {1, 3}) {
    SeriesPlan plan;
    ASSERT_EQ(plan.build(c.max, c.alpha, c.p.data(), 1, c.q.data(), 1, static_cast<int>(n)),
              Status::ok);
    const auto ptrs = pointers(mixed);
    std::vector<ExtendedValue> got(mixed.size());
    ExtendedOptions o;
    o.threads = threads;
    ASSERT_EQ(plan.evaluate_extended(c.x.data(), ptrs.data(), mixed.size(), got.data(), o),
              Status::ok);
    for (std::size_t i = 0; i < general.size(); ++i) {
      EXPECT_TRUE(same_entry(got[2 * i], alone_general[i])) << "general row " << i;
      EXPECT_TRUE(same_entry(got[2 * i + 1], alone_scalar[i])) << "scalar row " << i;
    }
  }
}

// Scalar rows on a recorded plan take x's one-argument series (x not itself a multiple of the
// identity) with x's tables from the plan's replay and Q_k(1^n) from a traversal without
// strips: its pass A must be the traversal's with tables, bit for bit (sums, magnitudes, flags, exponent bound), also where zero
// coefficients prune the traversal and the plan drops dead steps, and at alpha away from 2.
TEST(ScalarRows, PassAFromARecordedPlanIsTheTraversals) {
  const std::vector<Case> series = {
      {"Wishart-like", 40, 2.0, {3.0}, {8.0}, {2.5, 2.1, 1.6, 1.2, 0.9}, {}},
      {"zero coefficients, dead steps", 30, 2.0, {1.5}, {3.0}, {1.2, 0.9, -0.6, 0.4, 0.25}, {}},
      {"terminating", 25, 2.0, {-3.0}, {1.5}, {1.5, -0.7, 0.3, 2.0}, {}},
      {"alpha 0.7, 2F1, a zero entry", 30, 0.7, {1.5, -0.4}, {2.5}, {0.6, 0.0, -0.3}, {}},
      {"alpha 5, large x", 50, 5.0, {}, {2.5}, {40.0, 1.0}, {}},
      {"alpha 1, three variables", 35, 1.0, {0.5}, {1.5}, {2.0, -1.0, 0.5}, {}},
  };
  bool dropped = false;
  for (const Case &c : series) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.x.size());
    const std::vector<double> ones(c.x.size(), 1.0);
    const double *row = c.x.data();
    const detail::Request q = detail::make_request(c.max, c.alpha, c.p, c.q, ones.data(), n, &row, 1);
    detail::Plan plan;
    ASSERT_EQ(plan.build(q), detail::Status::ok);
    dropped = dropped || plan.dropped_steps() > 0;
    const std::size_t stride = static_cast<std::size_t>(c.max) + 1;
    std::vector<double> coef[2], mag[2];
    std::uint8_t flags[2] = {0, 0};
    int bound[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
      coef[way].assign(stride, -1.0);
      mag[way].assign(stride, -1.0);
    }
    const detail::PassA planned{coef[0].data(), mag[0].data(), &flags[0]};
    ASSERT_EQ(detail::planned_x_pass_a(plan, q, row, planned, bound[0], SIZE_MAX),
              detail::Status::ok);
    ASSERT_EQ(detail::pfq_pass_a(q, {coef[1].data(), mag[1].data(), &flags[1]}, bound[1]),
              detail::Status::ok);
    for (std::size_t k = 0; k < stride; ++k) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(coef[0][k]), std::bit_cast<std::uint64_t>(coef[1][k]))
          << "degree " << k << ": " << coef[0][k] << " / " << coef[1][k];
      EXPECT_EQ(std::bit_cast<std::uint64_t>(mag[0][k]), std::bit_cast<std::uint64_t>(mag[1][k]))
          << "degree " << k;
    }
    EXPECT_EQ(flags[0], flags[1]);
    EXPECT_EQ(bound[0], bound[1]);
    // A budget below the replay's storage is refused, for the traversal to take over.
    std::size_t bytes = 0;
    ASSERT_TRUE(detail::planned_x_bytes(plan, bytes));
    EXPECT_EQ(detail::planned_x_pass_a(plan, q, row, planned, bound[0], bytes - 1),
              detail::Status::too_large);
  }
  EXPECT_TRUE(dropped) << "no case had dead steps";
}

// With a tolerance (no ceiling, and a ceiling that stops some rows), each scalar row's entry is
// that of the evaluation at MAX = its own degree, the rows stopping apart; converged is judged
// against the tolerance there too.
TEST(ScalarRows, AutomaticDegreeIsTheEvaluationAtEachRowsDegree) {
  const std::vector<Case> series = {
      {"alpha 0.7, 2F1 inside its disc", 40, 0.7, {1.5, -0.4}, {2.5}, {0.3, -0.15, 0.1}, {}},
      {"Wishart-like, smaller", 40, 2.0, {2.0}, {6.5}, {1.5, 1.1, 0.6}, {}},
      {"one variable beyond double", 40, 2.0, {}, {}, {400.0}, {}},
  };
  for (const Case &c : series) {
    SCOPED_TRACE(c.name);
    Rows rows;
    for (double v : {2.0, -1.5, 0.0, 0.37}) rows.push_back(Row(c.x.size(), v));
    rows.push_back(random_rows(1, c.x.size(), 5)[0]);
    const auto ptrs = pointers(rows);
    for (int ceiling : {unbounded_degree, 45}) {
      ExtendedOptions o;
      o.tol = 1e-13;
      std::vector<ExtendedValue> automatic(rows.size());
      ASSERT_EQ(evaluate_extended(definition(c, ceiling), c.x.data(), ptrs.data(), rows.size(),
                                  automatic.data(), o),
                Status::ok);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ExtendedValue fixed{};
        SeriesPlan plan;
        ASSERT_EQ(plan.build(automatic[i].degree, c.alpha, c.p.data(),
                             static_cast<int>(c.p.size()), c.q.data(),
                             static_cast<int>(c.q.size()), static_cast<int>(c.x.size())),
                  Status::ok);
        ASSERT_EQ(plan.evaluate_extended(c.x.data(), &ptrs[i], 1, &fixed, o), Status::ok);
        EXPECT_TRUE(same_entry(automatic[i], fixed)) << "row " << i << " ceiling " << ceiling;
      }
    }
  }
}

} // namespace
} // namespace srx::test
