// The plan interface: one plan, many x and rows, any number of threads, always the bits of
// the reference engine (accumulators) and of serix (values).
#include <cstdlib>

#include "differential.h"
#include "serix.h"
#include "serix_plan.hpp"

namespace srx::test {
namespace {

SeriesPlan plan_for(const Case &c) {
  SeriesPlan plan;
  EXPECT_TRUE(plan.build(c.max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                         static_cast<int>(c.q.size()), static_cast<int>(c.x.size())));
  return plan;
}

std::vector<double> serix_values(const Case &c, const Rows &rows) {
  RequestOf q(c, rows);
  const double max = c.max, alpha = c.alpha;
  const double *prhs[6] = {&max, &alpha, c.p.data(), c.q.data(), c.x.data(), nullptr};
  const int num[6] = {1, 1, q.r.np, q.r.nq, q.r.n, 0};
  double *res = serix(6, q.ptrs.data(), prhs, num, static_cast<int>(rows.size()));
  std::vector<double> out(res, res + rows.size());
  std::free(res);
  return out;
}

class PlanInterface : public ::testing::TestWithParam<int> {};

// Row counts around the split points of the threads and blocks.
TEST_P(PlanInterface, ThreadsGiveTheReferenceBits) {
  const int threads = GetParam();
  for (const Case &c : differential_cases()) {
    const SeriesPlan plan = plan_for(c);
    const std::size_t stride = static_cast<std::size_t>(c.max) + 1;
    for (std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{130}}) {
      const Rows rows = rows_for(c, count, static_cast<unsigned>(count) * 31u);
      RequestOf q(c, rows);
      std::vector<double> coef(count * stride), values(count);
      ASSERT_TRUE(plan.degree_sums(c.x.data(), q.ptrs.data(), count, coef.data(), threads));
      ASSERT_TRUE(plan.evaluate(c.x.data(), q.ptrs.data(), count, values.data(), threads));
      EXPECT_TRUE(same_bits(reference_accumulators(c, rows), coef, stride))
          << c.name << " rows " << count;
      EXPECT_TRUE(same_bits(serix_values(c, rows), values, 1)) << c.name << " rows " << count;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PlanInterface, ::testing::Values(1, 2, 3, 8, 64),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::to_string(i.param) + "Threads";
                         });

// One plan serves different x: each evaluation equals a fresh call with that x.
TEST(PlanInterfaceReuse, OnePlanServesManyX) {
  Case c{"Reuse", 10, 1.5, {0.7}, {2.1}, {1.1, 0.9, 1.7}, {}};
  const SeriesPlan plan = plan_for(c);
  const Rows rows = random_rows(20, 3, 5);
  RequestOf q(c, rows);
  for (const Row &x : random_rows(4, 3, 6)) {
    c.x = x;
    std::vector<double> values(rows.size());
    ASSERT_TRUE(plan.evaluate(x.data(), q.ptrs.data(), rows.size(), values.data(), 2));
    EXPECT_TRUE(same_bits(serix_values(c, rows), values, 1));
  }
}

TEST(PlanInterfaceReuse, RefusesArgumentsOutsideItsBounds) {
  SeriesPlan plan;
  const double p = 1.0;
  EXPECT_FALSE(plan.build(-1, 1.0, nullptr, 0, nullptr, 0, 2));
  EXPECT_FALSE(plan.build(5, 1.0, nullptr, 0, nullptr, 0, 0));
  EXPECT_FALSE(plan.build(5, 1.0, nullptr, 1, nullptr, 0, 2));
  EXPECT_FALSE(plan.ready());
  double out = 0;
  const double x[2] = {1, 2};
  EXPECT_FALSE(plan.evaluate(x, nullptr, 0, &out));
  ASSERT_TRUE(plan.build(5, 1.0, &p, 1, nullptr, 0, 2));
  EXPECT_TRUE(plan.evaluate(x, nullptr, 0, &out));
  EXPECT_FALSE(plan.evaluate(nullptr, nullptr, 0, &out));
  const double *null_row = nullptr;
  EXPECT_FALSE(plan.evaluate(x, &null_row, 1, &out));
  SeriesPlan moved = std::move(plan);
  EXPECT_TRUE(moved.ready());
  EXPECT_FALSE(plan.ready());
}

} // namespace
} // namespace srx::test
