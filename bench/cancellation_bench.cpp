// What the flag for digits lost to cancellation costs the standard evaluation, side by side.
//
//   Cancellation/MAX/n/rows/mode   1F1(1.3; 3.7) of alpha 2 at x in (0.2, 1.2) against `rows`
//                                  rows of Y in (0.3, 2.5), on a recorded plan, one thread:
//     mode 0  evaluate (no flags)
//     mode 1  evaluate_checked, every entry positive: no second evaluation
//     mode 2  evaluate_checked, one row in eight negated: those rows are evaluated again for
//             their sums of |terms|
//     mode 3  evaluate_checked, every row negated: every row again
//     mode 4  evaluate_checked, x negated: every row again (a negative x concerns all rows)
// The ratio of modes 2-4 to mode 1 is the flag's price where the signs ask for it.
// SERIX_BENCH_TINY=1 registers tiny sizes only.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <serix/serix_plan.hpp>

#include "bench_main.h"

namespace {

const double p13[1] = {1.3}, q37[1] = {3.7};

void Cancellation(benchmark::State &state) {
  const int max = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const std::size_t nrows = static_cast<std::size_t>(state.range(2));
  const int mode = static_cast<int>(state.range(3));
  std::vector<double> x;
  for (int i = 0; i < n; ++i) x.push_back((mode == 4 ? -1.0 : 1.0) * (1.2 - i / (n + 1.0)));
  std::vector<std::vector<double>> ys(nrows);
  for (std::size_t r = 0; r < nrows; ++r) {
    const bool negated = mode == 3 || (mode == 2 && r % 8 == 0);
    for (int i = 0; i < n; ++i)
      ys[r].push_back((negated ? -1.0 : 1.0) * (0.3 + 2.2 * ((r * 7 + i * 3) % 11) / 10.0));
  }
  std::vector<const double *> rows;
  for (const auto &y : ys) rows.push_back(y.data());
  srx::SeriesPlan plan;
  srx::PlanOptions po;
  po.rows = nrows;
  po.record = true;
  if (plan.build(max, 2.0, p13, 1, q37, 1, n, po) != srx::Status::ok) {
    state.SkipWithError("plan failed");
    return;
  }
  std::vector<double> values(nrows);
  std::vector<std::uint8_t> flags(nrows);
  for (auto _ : state) {
    const srx::Status s =
        mode == 0 ? plan.evaluate(x.data(), rows.data(), nrows, values.data())
                  : plan.evaluate_checked(x.data(), rows.data(), nrows, values.data(), flags.data());
    if (s != srx::Status::ok) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(nrows), benchmark::Counter::kIsIterationInvariantRate);
}

void register_all() {
  const bool tiny = serix_bench::switch_on("SERIX_BENCH_TINY");
  const long sizes[][3] = {{30, 5, 256}, {20, 3, 2048}};
  const long tiny_sizes[][3] = {{6, 2, 16}};
  auto add = [](const long *s) {
    for (long mode = 0; mode <= 4; ++mode)
      benchmark::RegisterBenchmark("Cancellation", Cancellation)
          ->Args({s[0], s[1], s[2], mode})
          ->Unit(benchmark::kMillisecond);
  };
  if (tiny) {
    for (const auto &s : tiny_sizes) add(s);
  } else {
    for (const auto &s : sizes) add(s);
  }
}

} // namespace

int main(int argc, char **argv) {
  register_all();
  return serix_bench::run_registered(argc, argv);
}
