// Calling the engine from tests with ordinary containers.
#ifndef SERIX_TESTS_SERIES_CALL_H
#define SERIX_TESTS_SERIES_CALL_H

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <serix/serix.h>

namespace srx::test {

using Row = std::vector<double>;
using Rows = std::vector<Row>;

// MAX, alpha, p, q and x of one evaluation.
struct Series {
  double max = 0;
  double alpha = 1.0;
  Row p, q, x;
};

// The parameter block of a series, as the host fills it (slot 5 holds the first row, or nothing).
struct Block {
  double max, alpha;
  Row p, q, x, y5;
  const double *prhs[6];
  int num_prhs[6];

  Block(const Series &s, const Rows &rows) : max(s.max), alpha(s.alpha), p(s.p), q(s.q), x(s.x) {
    if (!rows.empty()) y5 = rows.front();
    prhs[0] = &max;
    prhs[1] = &alpha;
    prhs[2] = p.empty() ? nullptr : p.data();
    prhs[3] = q.empty() ? nullptr : q.data();
    prhs[4] = x.empty() ? nullptr : x.data();
    prhs[5] = y5.empty() ? nullptr : y5.data();
    num_prhs[0] = num_prhs[1] = 1;
    num_prhs[2] = static_cast<int>(p.size());
    num_prhs[3] = static_cast<int>(q.size());
    num_prhs[4] = static_cast<int>(x.size());
    num_prhs[5] = static_cast<int>(y5.size());
  }
  Block(const Block &) = delete;
};

// serix over the rows; empty with `ok` false when the engine returns null.
inline std::vector<double> evaluate(const Series &s, const Rows &rows, bool *ok = nullptr) {
  Block b(s, rows);
  std::vector<const double *> Y;
  for (const Row &r : rows) Y.push_back(r.data());
  double *res = serix(6, Y.data(), b.prhs, b.num_prhs, static_cast<int>(rows.size()));
  if (ok != nullptr) *ok = res != nullptr;
  std::vector<double> out;
  if (res != nullptr) out.assign(res, res + rows.size());
  std::free(res);
  return out;
}

// The value of one row. A single row and a batch take different engines inside serix (the
// batch replays a recorded plan over blocks of rows); both must give the same bits, so the row
// is evaluated both ways and a difference is reported as a failure of the calling test.
inline double evaluate1(const Series &s, const Row &y) {
  const double alone = evaluate(s, Rows{y}).at(0);
  const std::vector<double> batch = evaluate(s, Rows{y, y, y, y, y});
  for (double v : batch) {
    unsigned long long a = 0, b = 0;
    std::memcpy(&a, &alone, sizeof a);
    std::memcpy(&b, &v, sizeof b);
    EXPECT_EQ(a, b) << "a batch of rows differs from the single row";
  }
  return alone;
}

// Bit patterns, so that failures print exactly what differs (and NaN equals NaN).
inline std::vector<unsigned long long> bits(const std::vector<double> &v) {
  std::vector<unsigned long long> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) std::memcpy(&out[i], &v[i], sizeof(double));
  return out;
}

} // namespace srx::test

#endif
