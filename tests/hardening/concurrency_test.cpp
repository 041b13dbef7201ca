// Calls from many threads at once: each of 16 threads evaluates its own input repeatedly while
// the others run, and every result must equal, bit for bit, the same call made alone. Built
// with ThreadSanitizer (preset tsan), this also shows that calls share no mutable state.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "series_call.h"

namespace srx::test {
namespace {

constexpr int threads = 16;
constexpr int repeats = 4;

// Input number t: sizes, parameters and values all differ from thread to thread.
struct Input {
  Series series;
  Rows rows;
};

Input input(int t) {
  Input in;
  const int n = 1 + t % 5;
  in.series.max = 4 + t % 7;
  in.series.alpha = 0.5 + 0.25 * t;
  in.series.p = t % 3 == 0 ? Row{} : Row{1.5 + t};
  in.series.q = Row{2.0 + 0.5 * t};
  for (int m = 0; m < n; ++m) in.series.x.push_back(0.1 * (m + 1) + 0.01 * t);
  for (int i = 0; i < 1 + t % 4; ++i) {
    Row r;
    for (int m = 0; m < n; ++m) r.push_back(0.3 * (i + 1) - 0.05 * m + 0.02 * t);
    in.rows.push_back(r);
  }
  return in;
}

TEST(Concurrency, SixteenThreadsGiveTheSingleThreadedBits) {
  std::vector<Input> inputs;
  std::vector<std::vector<unsigned long long>> alone;
  for (int t = 0; t < threads; ++t) {
    inputs.push_back(input(t));
    bool ok = false;
    alone.push_back(bits(evaluate(inputs[t].series, inputs[t].rows, &ok)));
    ASSERT_TRUE(ok) << "input " << t;
  }

  std::vector<std::vector<std::vector<unsigned long long>>> got(threads);
  std::latch start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      start.arrive_and_wait(); // all threads call at once
      for (int k = 0; k < repeats; ++k) got[t].push_back(bits(evaluate(inputs[t].series, inputs[t].rows)));
    });
  for (auto &th : pool) th.join();

  for (int t = 0; t < threads; ++t)
    for (int k = 0; k < repeats; ++k) EXPECT_EQ(got[t][k], alone[t]) << "thread " << t << ", call " << k;
}

} // namespace
} // namespace srx::test
