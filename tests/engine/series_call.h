// Calling the engine from tests with ordinary containers.
#ifndef SERIX_TESTS_SERIES_CALL_H
#define SERIX_TESTS_SERIES_CALL_H

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <serix/serix.h>

#include "support/serix_test_support.h"

namespace srx::test {

// MAX, alpha, p, q and x of one evaluation.
struct Series {
  double max = 0;
  double alpha = 1.0;
  Row p, q, x;
};

// serix over the rows; empty with `ok` false when the engine returns null. The parameter block
// is filled as the host fills it (slot 5 holds the first row, or nothing).
inline std::vector<double> evaluate(const Series &s, const Rows &rows, bool *ok = nullptr) {
  const ParameterBlock b(s.max, s.alpha, s.p, s.q, s.x, rows.empty() ? Row{} : rows.front());
  return call_serix(serix, b, rows, ok);
}

// The value of one row. A single row and a batch take different engines inside serix (the
// batch replays a recorded plan over blocks of rows); both must give the same bits, so the row
// is evaluated both ways and a difference is reported as a failure of the calling test.
inline double evaluate1(const Series &s, const Row &y) {
  const double alone = evaluate(s, Rows{y}).at(0);
  const std::vector<double> batch = evaluate(s, Rows{y, y, y, y, y});
  for (double v : batch)
    EXPECT_EQ(bits({alone}), bits({v})) << "a batch of rows differs from the single row";
  return alone;
}

} // namespace srx::test

#endif
