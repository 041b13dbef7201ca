// Rows built to defeat an error estimate (degree sums that cancel or vanish, a denominator just
// off a pole, long positive sums, alternating sums, negative alpha), and the series evaluated
// in 256-bit arithmetic to a degree well past the point where it has converged, against which
// every entry point's reported error is held.
#ifndef SERIX_TESTS_EXTENDED_HARD_ROWS_H
#define SERIX_TESTS_EXTENDED_HARD_ROWS_H

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "detail/range/precision.h"
#include "detail/series/request.h"
#include <serix/serix_plan.hpp>

namespace srx::test {

using Row = std::vector<double>;

struct HardRow {
  const char *label;
  int max;
  double alpha;
  Row p, q, x, y;
  double tol;
  int reference_max; // degree at which the 1024-bit series has converged
};

// The series in 256-bit arithmetic to `max` (no tolerance): 150 bits beyond what the hardest row
// loses to cancellation.
inline ExtendedValue wide(int max, double alpha, const Row &p, const Row &q, const Row &x, const Row &y,
                          detail::Prefactor prefactor = detail::Prefactor::of_x) {
  const double *rows[1] = {y.data()};
  const detail::Request r =
      detail::make_request(max, alpha, p, q, x.data(), static_cast<int>(x.size()), rows, 1);
  ExtendedOptions o;
  o.digits = 15;
  ExtendedValue v{};
  EXPECT_EQ(detail::evaluate_at_tier(r, 2, o, v, prefactor), Status::ok); // 256 bits
  return v;
}

inline const std::vector<HardRow> &hard_rows() {
  static const std::vector<HardRow> rows = {
      // A centred row: the degree-1 sum is exactly 0, and so is its sum of |terms|.
      {"centred", 60, 1.0, {}, {}, {0.5, 0.3, 0.1}, {1.0, -0.5, -0.5}, 1e-13, 45},
      {"centred_wide", 60, 1.0, {}, {}, {0.5, 0.3, 0.1}, {2.0, -1.2, -0.8}, 1e-13, 50},
      {"nearly_centred", 60, 1.0, {}, {}, {0.5, 0.3, 0.1}, {1.0, -0.5, -0.499999}, 1e-13, 45},
      // Every odd degree sum vanishes.
      {"odd_sums_vanish", 40, 1.0, {}, {}, {1.0, -1.0}, {3.0, -3.0}, 0.0, 90},
      {"odd_sums_vanish_tol", 60, 1.0, {}, {}, {1.0, -1.0}, {3.0, -3.0}, 1e-12, 90},
      // q just off the pole at -5: the terms jump by 10^7 at degree 6.
      {"near_pole", 200, 1.0, {1.0}, {-5.0000001}, {1.0}, {0.01}, 1e-13, 60},
      {"near_pole_two_variables", 80, 2.0, {1.0}, {-2.4999999}, {0.6, 0.4}, {0.5, 0.3}, 1e-13, 80},
      // Long positive sums, where the rounding grows with the degree.
      {"exp_long", 1000, 2.0, {}, {}, {std::nextafter(100.0, 200.0)}, {3.0}, 0.0, 1000},
      {"exp_two_variables", 400, 2.0, {}, {}, {12.0, 8.0}, {3.0, 2.5}, 0.0, 400},
      {"one_f_one_long", 400, 1.0, {2.5}, {1.5}, {30.0}, {2.0}, 1e-14, 400},
      // Alternating sums that cancel.
      {"alternating", 100, 2.0, {}, {}, {5.0}, {-3.0}, 0.0, 100},
      {"alternating_tol", 100, 2.0, {}, {}, {5.0}, {-3.0}, 1e-10, 100},
      {"one_f_one_negative", 60, 1.0, {-7.5}, {2.0}, {3.0, 2.0}, {-2.0, -1.5}, 0.0, 90},
      // Parameters that were dishonest before, by a little.
      {"alpha_3_7", 30, 3.7, {1.5}, {0.4}, {0.9, 0.5, 0.2}, {1.2, 0.8, 0.3}, 0.0, 50},
      {"alpha_3_7_q_0_6", 40, 3.7, {2.5, 1.0}, {0.6}, {0.4, 0.3, 0.1}, {0.9, 0.7, 0.2}, 1e-12, 50},
      {"two_f_one", 80, 2.0, {1.5, 2.0}, {3.0}, {0.45, 0.3}, {0.9, 0.8}, 1e-12, 200},
      // Negative alpha with parameters, where the series has converged.
      {"negative_alpha", 30, -0.45, {2.5, 1.25}, {0.3}, {0.4, 0.2}, {0.5, 0.3}, 0.0, 60},
      {"negative_alpha_mixed", 20, -0.45, {2.5, 1.25}, {0.3}, {0.4, -0.2}, {0.5, 0.3}, 0.0, 60},
  };
  return rows;
}

// |value - reference| <= error + the reference's error (its rounding to a double).
inline void expect_bounds(const ExtendedValue &v, const ExtendedValue &ref, const char *what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(std::isfinite(ref.value));
  ASSERT_LE(ref.error, 2e-16 * std::fabs(ref.value)) << "the reference has not converged";
  const double actual = std::fabs(v.value - ref.value);
  if (std::isinf(v.error)) return; // nothing is claimed
  EXPECT_FALSE(std::isnan(v.error));
  EXPECT_LE(actual, v.error + ref.error)
      << v.value << " vs " << ref.value << " error " << v.error << " degree " << v.degree;
  EXPECT_NEAR(std::exp(v.log_error), v.error, 1e-12 * v.error);
}

} // namespace srx::test

#endif
