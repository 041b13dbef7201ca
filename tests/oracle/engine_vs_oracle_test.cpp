// The engine against the oracle: final values through serix and the per-degree accumulators of
// the reference and the fast engine, over a table of cases that spans n = 1 ... 5, the Jack
// parameters 0.5, 1, 2, 3.7 and 10, zero to two numerator and denominator parameters, and
// positive and mixed-sign arguments drawn with a fixed seed.
//
// Tolerance. The engine works in double and the oracle in long double (its own rounding is
// 2^11 times smaller and negligible here). Every term the engine forms is a product and sum of
// positive strip coefficients, powers, table values and coefficient ratios; the forward error of
// such a computation is bounded by (number of roundings on the longest chain) * u times the same
// computation carried out on absolute values, which is what the oracle's `magnitude` is. So the
// check is |engine - oracle| <= budget * eps * magnitude, where the budget counts the roundings
// that can meet in one term:
//   coefficient      (|kappa| steps) * (np + nq + 4 (n - 1) + 8 operations),
//   table values     for x and for y, each up to n strip levels with one ratio of 6 (n - 1) + 2
//                    operations per removed box, plus powers and the running sums,
//   accumulation     the terms of one degree, and the MAX + 1 degree sums,
// for which (MAX + 1) * (np + nq + 16 n + 16) + (number of partitions) is a generous upper
// bound. The bound is worst case: the errors measured on this table stay below 1/20 of it. A
// single wrong factor anywhere changes terms by O(1) relative amounts, many orders of magnitude
// beyond it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "detail/run/degree_sums.h"
#include "detail/run/fast_engine.h"
#include "detail/series/request.h"
#include "series.h"
#include "series_call.h"

namespace srx::oracle {
namespace {

using test::Row;
using test::Rows;

constexpr double eps = 2.220446049250313e-16;

enum class Signs { positive, mixed };

struct OracleCase {
  int n, max;
  double alpha;
  Row p, q;
  Signs signs;
  unsigned seed;
};

std::vector<Real> widen(const Row &v) { return {v.begin(), v.end()}; }

// Uniform in [lo, hi) from the top 53 bits of a 64-bit Mersenne twister draw; the generator is
// fully defined by the C++ standard, so the values are the same everywhere.
double uniform(std::mt19937_64 &gen, double lo, double hi) {
  const double u = static_cast<double>(gen() >> 11) * 0x1p-53;
  return lo + (hi - lo) * u;
}

struct Arguments {
  Row x;
  Rows rows;
};

// x in [0.1, 1.5) and three rows y in [0.1, 2), or symmetric ranges for mixed signs.
Arguments draw(const OracleCase &c) {
  std::mt19937_64 gen(c.seed);
  const bool mixed = c.signs == Signs::mixed;
  Arguments a;
  for (int k = 0; k < c.n; ++k) a.x.push_back(uniform(gen, mixed ? -1.5 : 0.1, 1.5));
  for (int i = 0; i < 3; ++i) {
    Row y;
    for (int k = 0; k < c.n; ++k) y.push_back(uniform(gen, mixed ? -2.0 : 0.1, 2.0));
    a.rows.push_back(y);
  }
  return a;
}

double rounding_budget(const OracleCase &c, const SeriesOracle &oracle) {
  const double np = static_cast<double>(c.p.size()), nq = static_cast<double>(c.q.size());
  return (c.max + 1) * (np + nq + 16.0 * c.n + 16.0) +
         static_cast<double>(oracle.jack().partitions().size());
}

::testing::AssertionResult within(double got, Real want, Real magnitude, double budget) {
  const Real err = std::fabs(static_cast<Real>(got) - want);
  const Real bound = budget * eps * magnitude;
  if (err <= bound) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "engine " << got << ", oracle " << static_cast<double>(want) << ", error "
         << static_cast<double>(err / (eps * magnitude)) << " eps * magnitude > budget " << budget;
}

std::string alpha_name(double a) {
  std::string s = std::to_string(a);
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  for (char &ch : s)
    if (ch == '.') ch = 'p';
  return s;
}

std::string case_name(const ::testing::TestParamInfo<OracleCase> &info) {
  const OracleCase &c = info.param;
  return "n" + std::to_string(c.n) + "_max" + std::to_string(c.max) + "_alpha" +
         alpha_name(c.alpha) + "_p" + std::to_string(c.p.size()) + "q" +
         std::to_string(c.q.size()) + (c.signs == Signs::mixed ? "_mixed" : "_positive") + "_" +
         std::to_string(info.index);
}

// The arguments of a case and the oracle's degree sums for each of its rows.
struct Expected {
  Arguments args;
  std::vector<DegreeSums> sums;
  double budget;
};

// Computed once per case and shared by the tests of that case (the seeds are distinct).
const Expected &expected(const OracleCase &c) {
  static std::map<unsigned, Expected> cache;
  const auto found = cache.find(c.seed);
  if (found != cache.end()) return found->second;
  Expected e;
  e.args = draw(c);
  const SeriesOracle oracle(c.n, c.max, c.alpha, widen(c.p), widen(c.q));
  for (const Row &y : e.args.rows) e.sums.push_back(oracle.degree_sums(widen(e.args.x), widen(y)));
  e.budget = rounding_budget(c, oracle);
  return cache.emplace(c.seed, std::move(e)).first->second;
}

class AgainstOracle : public ::testing::TestWithParam<OracleCase> {
protected:
  void SetUp() override {
    const Expected &e = expected(GetParam());
    args_ = e.args;
    want_ = e.sums;
    budget_ = e.budget;
  }

  Arguments args_;
  std::vector<DegreeSums> want_;
  double budget_ = 0;
};

// serix gives a batch of rows to the fast engine and a single row to the reference engine;
// both calls are compared.
TEST_P(AgainstOracle, SeriesValuesAgree) {
  const OracleCase &c = GetParam();
  const test::Series s{double(c.max), c.alpha, c.p, c.q, args_.x};
  const auto batch = test::evaluate(s, args_.rows);
  ASSERT_EQ(batch.size(), args_.rows.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const Real want = want_[i].total(), magnitude = want_[i].total_magnitude();
    EXPECT_TRUE(within(batch[i], want, magnitude, budget_)) << "row " << i << " in the batch";
    EXPECT_TRUE(within(test::evaluate1(s, args_.rows[i]), want, magnitude, budget_))
        << "row " << i << " alone";
  }
}

enum class Engine { reference, fast };

// The per-degree accumulators of every row, from one of the two engines.
std::vector<double> engine_degree_sums(const OracleCase &c, const Arguments &args, Engine engine) {
  std::vector<const double *> rows;
  for (const Row &y : args.rows) rows.push_back(y.data());
  const detail::Request r =
      detail::make_request(c.max, c.alpha, c.p, c.q, args.x.data(), c.n, rows.data(), rows.size());
  std::vector<double> coef((static_cast<std::size_t>(c.max) + 1) * rows.size());
  const detail::Status status = engine == Engine::reference
                                    ? detail::reference_degree_sums(r, coef.data())
                                    : detail::fast_degree_sums(r, coef.data());
  if (status != detail::Status::ok) coef.clear();
  return coef;
}

TEST_P(AgainstOracle, DegreeSumsAgree) {
  const OracleCase &c = GetParam();
  const std::size_t stride = static_cast<std::size_t>(c.max) + 1;
  for (Engine engine : {Engine::reference, Engine::fast}) {
    const char *name = engine == Engine::reference ? "reference" : "fast";
    const std::vector<double> coef = engine_degree_sums(c, args_, engine);
    ASSERT_EQ(coef.size(), stride * args_.rows.size()) << name << " engine failed";
    for (std::size_t i = 0; i < args_.rows.size(); ++i)
      for (std::size_t k = 0; k < stride; ++k)
        EXPECT_TRUE(within(coef[i * stride + k], want_[i].value[k], want_[i].magnitude[k], budget_))
            << name << " engine, row " << i << ", degree " << k;
  }
}

constexpr Signs pos = Signs::positive, mix = Signs::mixed;

INSTANTIATE_TEST_SUITE_P(
    Table, AgainstOracle,
    ::testing::Values(
        // one variable: only full-length partitions, ratios by column stripping alone
        OracleCase{1, 12, 0.5, {}, {}, pos, 101}, OracleCase{1, 12, 1.0, {1.5}, {3.25}, mix, 102},
        OracleCase{1, 11, 2.0, {1.5, -0.65}, {}, pos, 103},
        OracleCase{1, 12, 3.7, {2.2}, {3.25, 1.6}, mix, 104},
        OracleCase{1, 10, 10.0, {-0.65}, {1.6}, pos, 105},
        // two variables: one-part table rows, strips of one row
        OracleCase{2, 12, 0.5, {1.5}, {}, mix, 201}, OracleCase{2, 11, 1.0, {}, {}, pos, 202},
        OracleCase{2, 12, 2.0, {2.2, -0.65}, {3.25}, mix, 203},
        OracleCase{2, 10, 3.7, {1.5}, {1.6}, pos, 204},
        OracleCase{2, 12, 10.0, {}, {3.25, 1.6}, mix, 205},
        // three to five variables: directory blocks, multi-row strips, the odometer
        OracleCase{3, 10, 0.5, {2.2}, {3.25}, pos, 301},
        OracleCase{3, 12, 1.0, {1.5, -0.65}, {1.6}, mix, 302}, OracleCase{3, 11, 2.0, {}, {}, pos, 303},
        OracleCase{3, 12, 3.7, {-0.65}, {}, mix, 304},
        OracleCase{3, 10, 10.0, {1.5, 2.2}, {3.25, 1.6}, pos, 305},
        OracleCase{4, 11, 0.5, {}, {1.6}, mix, 401}, OracleCase{4, 10, 1.0, {2.2}, {}, pos, 402},
        OracleCase{4, 12, 2.0, {1.5}, {3.25}, mix, 403},
        OracleCase{4, 12, 3.7, {1.5, -0.65}, {3.25, 1.6}, pos, 404},
        OracleCase{4, 11, 10.0, {2.2}, {1.6}, mix, 405},
        OracleCase{5, 12, 0.5, {1.5, 2.2}, {3.25}, pos, 501},
        OracleCase{5, 11, 1.0, {-0.65}, {3.25, 1.6}, mix, 502},
        // (1.5)_kappa vanishes for alpha = 2 once kappa has four parts: pruning at level 4
        OracleCase{5, 12, 2.0, {1.5}, {}, pos, 503}, OracleCase{5, 10, 3.7, {}, {}, mix, 504},
        OracleCase{5, 12, 10.0, {2.2, -0.65}, {1.6}, mix, 505},
        // terminating numerators: (-2)_kappa = 0 from column 3 on, (-1)_kappa from column 2 on,
        // so the traversal prunes at level 1
        OracleCase{3, 12, 3.7, {-2.0}, {1.6}, mix, 601},
        OracleCase{4, 12, 1.0, {-1.0, 1.5}, {}, pos, 602},
        // ... with a denominator symbol that would vanish beyond the termination, (-2)_(3) and
        // (-3)_(4): forming any partition past the zero coefficient would give 0/0
        OracleCase{1, 10, 0.5, {-1.0}, {-2.0}, pos, 603},
        OracleCase{3, 10, 2.0, {-2.0}, {-3.0, 1.6}, mix, 604}),
    case_name);

} // namespace
} // namespace srx::oracle
