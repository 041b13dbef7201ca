// Input that is not a number has no series value: a NaN among a row's eigenvalues makes that
// row NaN, a NaN in x or in a parameter every row, in every entry (serix, serix_e, the degree
// sums, the plan's plain, checked and extended evaluations), with no range flag. The other
// rows of the same call keep the bits they have in a call without the NaN row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <serix/serix.h>
#include <serix/serix_extended.hpp>
#include <serix/serix_plan.hpp>

namespace srx::test {
namespace {

constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
constexpr int max_degree = 12;

struct NanCase {
  std::string name;
  std::vector<double> p, q, x;
  std::vector<std::vector<double>> rows;
  std::vector<bool> no_value; // per row
};

// Each case holds a valid row (0.4, 1.1, 2.0) beside the NaN input, so that a NaN skipped or
// passed on into the other rows would show.
std::vector<NanCase> nan_cases() {
  const std::vector<double> good = {0.4, 1.1, 2.0};
  const std::vector<double> p = {1.5}, q = {2.5}, x = {0.3, 0.2, 0.1};
  return {
      {"NaNFirstInRow", p, q, x, {{nan_, 1, 1}, good}, {true, false}},
      {"NaNLastInRow", p, q, x, {good, {1, 1, nan_}}, {false, true}},
      // Entries past the n eigenvalues are never read.
      {"NaNPastTheEigenvalues", p, q, x, {{1, 1, 1, nan_}, good}, {false, false}},
      {"NaNInX", p, q, {0.3, nan_, 0.1}, {good, good}, {true, true}},
      {"NaNNumeratorParameter", {nan_}, q, x, {good}, {true}},
      {"NaNDenominatorParameter", p, {nan_}, x, {good, good}, {true, true}},
  };
}

class NanInput : public ::testing::TestWithParam<NanCase> {
protected:
  const NanCase &c = GetParam();
  std::vector<const double *> rows;
  serix_series series{};
  SeriesPlan plan;

  void SetUp() override {
    for (const auto &r : c.rows) rows.push_back(r.data());
    series.max_degree = max_degree;
    series.alpha = 2.0;
    series.p = c.p.data();
    series.np = c.p.size();
    series.q = c.q.data();
    series.nq = c.q.size();
    series.n = c.x.size();
    ASSERT_EQ(plan.build(max_degree, 2.0, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                         static_cast<int>(c.q.size()), static_cast<int>(c.x.size())),
              Status::ok);
  }
  std::size_t nrows() const { return rows.size(); }

  // Row i evaluated alone: the bits a row with a value keeps beside rows without one.
  double value_alone(std::size_t i) {
    double v = 0.0;
    const double *one[1] = {rows[i]};
    EXPECT_EQ(serix_e(&series, c.x.data(), one, 1, &v), SERIX_OK);
    return v;
  }

  void expect_rule(const std::vector<double> &values, const char *entry) {
    for (std::size_t i = 0; i < nrows(); ++i) {
      if (c.no_value[i]) {
        EXPECT_TRUE(std::isnan(values[i])) << entry << " row " << i << " " << values[i];
      } else {
        const double alone = value_alone(i);
        EXPECT_EQ(std::memcmp(&values[i], &alone, sizeof alone), 0) << entry << " row " << i;
        EXPECT_TRUE(std::isfinite(values[i])) << entry << " row " << i;
      }
    }
  }
};

TEST_P(NanInput, EveryStandardEntryGivesNaNForTheRowsWithoutValue) {
  std::vector<double> values(nrows());
  ASSERT_EQ(serix_e(&series, c.x.data(), rows.data(), nrows(), values.data()), SERIX_OK);
  expect_rule(values, "serix_e");

  const double dmax = max_degree, alpha = 2.0;
  const double *prhs[6] = {&dmax, &alpha, c.p.data(), c.q.data(), c.x.data(), rows[0]};
  const int num[6] = {1, 1, static_cast<int>(c.p.size()), static_cast<int>(c.q.size()),
                      static_cast<int>(c.x.size()), 3};
  double *res = serix(6, rows.data(), prhs, num, static_cast<int>(nrows()));
  ASSERT_NE(res, nullptr);
  expect_rule(std::vector<double>(res, res + nrows()), "serix");
  std::free(res);

  ASSERT_EQ(plan.evaluate(c.x.data(), rows.data(), nrows(), values.data()), Status::ok);
  expect_rule(values, "evaluate");

  std::vector<std::uint8_t> flags(nrows(), 0xff);
  ASSERT_EQ(plan.evaluate_checked(c.x.data(), rows.data(), nrows(), values.data(), flags.data()),
            Status::ok);
  expect_rule(values, "evaluate_checked");
  for (std::size_t i = 0; i < nrows(); ++i)
    if (c.no_value[i]) {
      EXPECT_EQ(flags[i], 0) << "row " << i;
    }
}

// Every degree sum of a row without value is NaN, so that summing them gives the value.
TEST_P(NanInput, DegreeSumsAreNaNThroughout) {
  const std::size_t stride = max_degree + 1;
  std::vector<double> sums(nrows() * stride), plan_sums(nrows() * stride);
  ASSERT_EQ(serix_degree_sums_e(&series, c.x.data(), rows.data(), nrows(), sums.data()),
            SERIX_OK);
  ASSERT_EQ(plan.degree_sums(c.x.data(), rows.data(), nrows(), plan_sums.data()), Status::ok);
  for (std::size_t i = 0; i < nrows(); ++i) {
    for (std::size_t k = 0; k < stride; ++k) {
      EXPECT_EQ(std::isnan(sums[i * stride + k]), c.no_value[i]) << "row " << i << " k " << k;
      EXPECT_EQ(std::memcmp(&sums[i * stride + k], &plan_sums[i * stride + k], sizeof(double)), 0);
    }
  }
}

// The extended evaluation: NaN in every field, not converged, whether or not a tolerance or
// digits are asked for; it is not a pole, and the other rows are unaffected.
TEST_P(NanInput, ExtendedValuesAreNaNAndNotConverged) {
  for (int digits : {0, 15}) {
    for (double tol : {0.0, 1e-10}) {
      ExtendedOptions o;
      o.tol = tol;
      o.digits = digits;
      std::vector<ExtendedValue> ext(nrows());
      ASSERT_EQ(plan.evaluate_extended(c.x.data(), rows.data(), nrows(), ext.data(), o),
                Status::ok);
      for (std::size_t i = 0; i < nrows(); ++i) {
        const ExtendedValue &v = ext[i];
        if (!c.no_value[i]) {
          EXPECT_TRUE(std::isfinite(v.value) && v.value > 0.0) << "row " << i;
          continue;
        }
        EXPECT_TRUE(std::isnan(v.value) && std::isnan(v.log_abs) && std::isnan(v.sign) &&
                    std::isnan(v.error) && std::isnan(v.log_error))
            << "row " << i;
        EXPECT_FALSE(v.converged) << "row " << i;
        EXPECT_FALSE(v.rounding_limited) << "row " << i;
      }
    }
  }
}

// With a tolerance and no ceiling the degree of each row is found by evaluating at growing
// degrees: a row without value never stops, so it must take no part (else the call would grow
// to the largest degree and be refused).
TEST_P(NanInput, RowsWithoutValueDoNotHoldUpTheDegreeSearch) {
  SeriesDefinition s;
  s.max_degree = unbounded_degree;
  s.alpha = 2.0;
  s.p = c.p.data();
  s.np = static_cast<int>(c.p.size());
  s.q = c.q.data();
  s.nq = static_cast<int>(c.q.size());
  s.n = static_cast<int>(c.x.size());
  for (int digits : {0, 12}) {
    ExtendedOptions o;
    o.tol = 1e-12;
    o.digits = digits;
    std::vector<ExtendedValue> ext(nrows());
    ASSERT_EQ(evaluate_extended(s, c.x.data(), rows.data(), nrows(), ext.data(), o), Status::ok);
    for (std::size_t i = 0; i < nrows(); ++i) {
      EXPECT_EQ(std::isnan(ext[i].value) && std::isnan(ext[i].error), c.no_value[i]) << i;
      EXPECT_EQ(ext[i].converged, !c.no_value[i]) << "row " << i;
    }
  }
}

// The one-argument series pFq(p; q; X), each X given by the n eigenvalues of a row: an X with
// a NaN eigenvalue, or a NaN among p and q, has no value, with or without a tolerance (without
// one, the terms skipped as NaN would leave the degree-0 term as a converged 1); the same for
// every point t X of a curve.
TEST_P(NanInput, OneArgumentSeriesIsNaNForAnXWithoutValue) {
  const SeriesDefinition s{max_degree, 2.0, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                           static_cast<int>(c.q.size()), static_cast<int>(c.x.size())};
  auto has_nan = [](const std::vector<double> &v, std::size_t count) {
    for (std::size_t k = 0; k < count && k < v.size(); ++k)
      if (std::isnan(v[k])) return true;
    return false;
  };
  const bool shared = has_nan(c.p, c.p.size()) || has_nan(c.q, c.q.size());
  auto expect_no_value = [](const ExtendedValue &v) {
    EXPECT_TRUE(std::isnan(v.value) && std::isnan(v.log_abs) && std::isnan(v.sign) &&
                std::isnan(v.error) && std::isnan(v.log_error));
    EXPECT_FALSE(v.converged);
    EXPECT_FALSE(v.rounding_limited);
  };
  const double scale[2] = {0.5, 1.0};
  // The curve of the two-argument series, (t x, y) for each row: the case's own rule.
  for (double tol : {0.0, 1e-10}) {
    ExtendedOptions o;
    o.tol = tol;
    std::vector<ExtendedValue> curve(2 * nrows());
    ASSERT_EQ(evaluate_extended_curve(s, c.x.data(), rows.data(), nrows(), scale, 2, curve.data(), o),
              Status::ok);
    for (std::size_t i = 0; i < nrows(); ++i)
      for (std::size_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(i);
        if (c.no_value[i]) expect_no_value(curve[2 * i + j]);
        else EXPECT_TRUE(std::isfinite(curve[2 * i + j].value));
      }
  }
  for (double tol : {0.0, 1e-10}) {
    SCOPED_TRACE(tol);
    ExtendedOptions o;
    o.tol = tol;
    std::vector<ExtendedValue> ext(nrows());
    ASSERT_EQ(pfq(s, rows.data(), nrows(), ext.data(), o), Status::ok);
    for (std::size_t i = 0; i < nrows(); ++i) {
      SCOPED_TRACE(i);
      const bool none = shared || has_nan(c.rows[i], c.x.size());
      if (none) expect_no_value(ext[i]);
      else EXPECT_TRUE(std::isfinite(ext[i].value) && ext[i].value > 0.0);
      ExtendedValue curve[2];
      ASSERT_EQ(pfq_curve(s, c.rows[i].data(), scale, 2, curve, o), Status::ok);
      for (const ExtendedValue &v : curve) {
        if (none) expect_no_value(v);
        else EXPECT_TRUE(std::isfinite(v.value) && v.value > 0.0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NanInput, ::testing::ValuesIn(nan_cases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace srx::test
