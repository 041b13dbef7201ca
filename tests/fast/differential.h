// Shared pieces of the differential tests: cases, rows, and bit-for-bit comparison.
#ifndef SERIX_TESTS_FAST_DIFFERENTIAL_H
#define SERIX_TESTS_FAST_DIFFERENTIAL_H

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "detail/run/degree_sums.h"
#include "detail/series/request.h"
#include "support/serix_test_support.h"

namespace srx::test {


inline constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf_ = std::numeric_limits<double>::infinity();

// One series: MAX, alpha, p, q, x, and the rows that are special for it (mixed with random
// rows so that the lanes of a block differ).
struct Case {
  std::string name;
  int max;
  double alpha;
  Row p, q, x;
  Rows special;
};

// Deterministic rows of n values in [lo, hi).
inline Rows random_rows(std::size_t count, std::size_t n, unsigned seed, double lo = 0.3,
                        double hi = 2.5) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  Rows rows(count, Row(n));
  for (Row &r : rows)
    for (double &v : r) v = u(gen);
  return rows;
}

// `count` rows: the case's special rows spread among random ones.
inline Rows rows_for(const Case &c, std::size_t count, unsigned seed) {
  Rows rows = random_rows(count, c.x.size(), seed);
  for (std::size_t k = 0; k < c.special.size() && count > 0; ++k)
    rows[(k * 7 + 1) % count] = c.special[k];
  return rows;
}

struct RequestOf {
  std::vector<const double *> ptrs;
  detail::Request r;
  RequestOf(const Case &c, const Rows &rows) {
    for (const Row &row : rows) ptrs.push_back(row.data());
    r = detail::make_request(c.max, c.alpha, c.p, c.q, c.x.data(), static_cast<int>(c.x.size()),
                             ptrs.data(), rows.size());
  }
};

inline std::vector<double> reference_accumulators(const Case &c, const Rows &rows) {
  RequestOf q(c, rows);
  std::vector<double> coef(rows.size() * (static_cast<std::size_t>(c.max) + 1));
  EXPECT_EQ(detail::reference_degree_sums(q.r, coef.data()), detail::Status::ok);
  return coef;
}

// Whether row i has no value: a NaN in p, q, x or among the row's values.
inline bool nan_input_row(const Case &c, const Row &row) {
  auto has_nan = [](const Row &v) {
    for (double d : v)
      if (std::isnan(d)) return true;
    return false;
  };
  return has_nan(c.p) || has_nan(c.q) || has_nan(c.x) || has_nan(row);
}

// The accumulators every exported entry gives: the reference's, with every entry NaN in the
// rows of NaN input (which have no value).
inline std::vector<double> exported_accumulators(const Case &c, const Rows &rows) {
  std::vector<double> coef = reference_accumulators(c, rows);
  const std::size_t stride = static_cast<std::size_t>(c.max) + 1;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (nan_input_row(c, rows[i]))
      for (std::size_t k = 0; k < stride; ++k) coef[i * stride + k] = nan_;
  return coef;
}

// A case whose terms must matter: in some row an accumulator of degree 2 or more exceeds the
// degree-0 term, so a reordered product would show in the final value too.
inline bool terms_matter(const std::vector<double> &coef, std::size_t stride) {
  for (std::size_t k = 0; k < coef.size(); ++k)
    if (k % stride > 1 && std::isfinite(coef[k]) && std::fabs(coef[k]) > coef[k - k % stride])
      return true;
  return false;
}

inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

inline std::vector<Case> differential_cases() {
  const Row r3 = {1.3, 0.4, 2.2};
  return {
      {"Random_n3_max12", 12, 1.5, {0.7, 1.3}, {2.1}, {1.1, 0.9, 1.7}, {}},
      {"Random_n5_max8_alpha2", 8, 2.0, {1.5}, {}, {0.8, 1.2, 0.5, 1.9, 1.1}, {}},
      {"Random_n2_max20", 20, 0.7, {}, {}, {1.4, 2.1}, {}},
      {"OneVariable", 15, 1.0, {1.5}, {0.5}, {2.0}, {{3.0}, {0.0}, {nan_}}},
      {"MaxZero", 0, 1.0, {}, {}, {0.5, 1.5}, {}},
      {"EightVariables", 7, 1.2, {2.5}, {1.5}, {1.1, 0.9, 1.3, 0.7, 1.2, 1.0, 0.8, 1.4}, {}},
      // Rows of nine columns after a one-part partition: the step replayed through memory.
      {"TenVariables", 6, 1.7, {1.5}, {}, {1.1, 0.9, 1.3, 0.7, 1.2, 1.0, 0.8, 1.4, 0.6, 1.5}, {}},
      {"NaNInRows", 9, 1.0, {1.0}, {}, {1.0, 2.0, 0.5},
       {{nan_, 1.0, 1.0}, {1.0, 1.0, nan_}, {nan_, nan_, nan_}}},
      {"NaNInX", 6, 1.0, {}, {}, {1.0, nan_, 0.5}, {}},
      {"NaNParameter", 6, 1.0, {nan_}, {}, {1.0, 2.0, 0.5}, {}},
      {"InfinitiesInRows", 8, 1.0, {}, {}, {1.0, 0.5, 2.0},
       {{inf_, 1.0, 1.0}, {-inf_, 2.0, 1.0}, {1.0, 1.0, inf_}, {1e308, 1e308, 1e308}}},
      {"CapsFullLength", 2, 1.0, {1e5}, {}, {1.0, 1.0}, {{1e200, 1e200}, {1e300, 1e10}}},
      {"CapsOneVariable", 2, 1.0, {1e5}, {}, {1.0}, {{1e300}, {-1e300}}},
      {"CapsEverywhere", 10, 1.0, {1e60, 1e60}, {}, {1e30, 1e30, 1e30},
       {{1e300, 1e300, 1e300}, {-1e300, 1e300, -1e300}}},
      {"ZerosInRows", 10, 1.5, {1.2}, {}, {1.1, 0.6, 1.7},
       {{0.0, 0.0, 0.0}, {1.0, 0.0, 2.0}, {-0.0, 1.0, 1.0}}},
      {"ZeroCoefficientOverZero", 2, 1.0, {-1.0}, {-1.0}, {1.0}, {{0.0}}},
      {"NegativeAlpha", 5, -1.0, {0.5}, {1.7}, {1.2, 0.8, 1.5}, {r3}},
      {"NegativeAlphaLarger", 9, -0.6, {0.5, 2.0}, {1.7}, {1.2, 0.8, 1.5, 0.9}, {}},
      {"AlphaZero", 6, 0.0, {0.5}, {}, {1.2, 0.8, 1.5}, {r3}},
      {"PruneAtThree", 8, 1.0, {-2.0}, {}, {1.2, 0.8, 1.5}, {{1.0, 1.0, 1.0}}},
      {"PruneAtFour", 12, 2.0, {-3.0, 1.5}, {0.5}, {1.2, 0.8, 1.5, 0.9}, {}},
      {"PruneByDenominatorPole", 8, 1.0, {}, {-1.0}, {1.2, 0.8, 1.5}, {}},
      {"NegativeEigenvalues", 10, 1.0, {0.5}, {}, {-1.2, 0.8, -1.5}, {{-2.0, -0.5, 3.0}}},
  };
}

} // namespace srx::test

#endif
