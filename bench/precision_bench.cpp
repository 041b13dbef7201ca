// Benchmarks of the digit request of the extended evaluation.
//
//   Extended/MAX/n/rows/D   the plan interface's extended evaluation of a well-conditioned
//                           batch (x and rows in [0.3, 1.5), p = 1.3, q = 2.7), D = 0 (no
//                           request) or a request of D digits, which every row meets in double
//   DigitsLost/n/t/MAX/D    rows c*(1,...,1) with c sum x = -t/100 (terms alternate; about
//                           0.87 |c sum x| digits cancel in double), 8 rows of slightly
//                           different c, x = (3, 2.5, 2, 1.5, 1) cut to n values; D = 0 is
//                           the double evaluation of the same rows
//
// Time per row is the counter "per_row" (seconds); DigitsLost also reports "lost", the digits
// in double (the row's condition e^(2t)), "converged" and "rel_error" (error / |value|) of the
// first row. SERIX_BENCH_TINY=1 registers only tiny sizes (for CI).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include <serix/serix_plan.hpp>

namespace {

void per_row(benchmark::State &state, double rows) {
  state.counters["per_row"] =
      benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate |
                                   benchmark::Counter::kInvert);
}


// The extended evaluation of the rows to `digits` digits, once per iteration, and the time per
// row; out holds the last iteration's values.
void time_extended(benchmark::State &state, const srx::SeriesPlan &plan,
                   const std::vector<double> &x, const std::vector<const double *> &rows,
                   int digits, std::vector<srx::ExtendedValue> &out) {
  srx::ExtendedOptions o;
  o.digits = digits;
  for (auto _ : state) {
    if (plan.evaluate_extended(x.data(), rows.data(), rows.size(), out.data(), o) != srx::Status::ok) {
      state.SkipWithError("evaluation");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  per_row(state, static_cast<double>(rows.size()));
}

void Extended(benchmark::State &state) {
  const int max = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const auto nrows = static_cast<std::size_t>(state.range(2));
  const double p = 1.3, q = 2.7;
  std::mt19937_64 gen(20240611);
  std::uniform_real_distribution<double> u(0.3, 1.5);
  std::vector<double> x(static_cast<std::size_t>(n)), y(nrows * static_cast<std::size_t>(n));
  for (double &v : x) v = u(gen);
  for (double &v : y) v = u(gen);
  std::vector<const double *> rows(nrows);
  for (std::size_t i = 0; i < nrows; ++i) rows[i] = y.data() + i * static_cast<std::size_t>(n);
  srx::SeriesPlan plan;
  if (plan.build(max, 2.0, &p, 1, &q, 1, n) != srx::Status::ok) {
    state.SkipWithError("plan");
    return;
  }
  std::vector<srx::ExtendedValue> out(nrows);
  time_extended(state, plan, x, rows, static_cast<int>(state.range(3)), out);
}

void DigitsLost(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const double t = static_cast<double>(state.range(1)) / 100.0;
  const int max = static_cast<int>(state.range(2)), digits = static_cast<int>(state.range(3));
  const double all_x[5] = {3.0, 2.5, 2.0, 1.5, 1.0};
  std::vector<double> x(all_x, all_x + n);
  double sum = 0.0;
  for (double v : x) sum += v;
  constexpr std::size_t nrows = 8;
  std::vector<double> y(nrows * static_cast<std::size_t>(n));
  std::vector<const double *> rows(nrows);
  for (std::size_t i = 0; i < nrows; ++i) {
    const double c = -t / sum * (1.0 + 0.01 * static_cast<double>(i));
    for (int m = 0; m < n; ++m) y[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(m)] = c;
    rows[i] = y.data() + i * static_cast<std::size_t>(n);
  }
  srx::SeriesPlan plan;
  if (plan.build(max, 2.0, nullptr, 0, nullptr, 0, n) != srx::Status::ok) {
    state.SkipWithError("plan");
    return;
  }
  std::vector<srx::ExtendedValue> out(nrows);
  time_extended(state, plan, x, rows, digits, out);
  // The condition of the row: sum |terms| / |sum| = e^t / e^-t, i.e. 2 t log10(e) digits.
  state.counters["lost"] = 2.0 * t / std::log(10.0);
  state.counters["converged"] = out[0].converged ? 1.0 : 0.0;
  state.counters["rel_error"] = out[0].error / std::fabs(out[0].value);
}

using serix_bench::switch_on;

// The least degree past t whose term t^k / k! is below 10^-15 of the sum e^-t: enough for 12
// digits without the truncation tail mattering.
int degree_for(double t) {
  double log_term = 0.0;
  int k = 0;
  while (k < t || log_term > -15.0 * std::log(10.0) - t) {
    k += 1;
    log_term += std::log(t / k);
  }
  return k;
}

void register_all() {
  using benchmark::RegisterBenchmark;
  const auto ms = benchmark::kMillisecond;
  if (switch_on("SERIX_BENCH_TINY")) {
    RegisterBenchmark("Extended", Extended)->Args({10, 3, 100, 12})->Unit(ms)->Iterations(1);
    RegisterBenchmark("DigitsLost", DigitsLost)->Args({2, 1000, 57, 12})->Unit(ms)->Iterations(1);
    return;
  }
  // On a shared machine the least of several repetitions is the steadiest figure:
  // --benchmark_repetitions=N --benchmark_enable_random_interleaving=true adds it as "_min".
  const auto least = [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); };
  for (int digits : {0, 12})
    RegisterBenchmark("Extended", Extended)
        ->Args({30, 5, 2000, digits})
        ->Unit(ms)
        ->MinTime(0.5)
        ->ComputeStatistics("min", least);
  struct Row {
    int n;
    std::vector<int> t; // c sum x, in hundredths
  };
  for (const Row &row : {Row{1, {500, 1000, 2000, 3000, 4000, 6000}},
                         Row{2, {500, 1000, 2000, 3000, 4000}}, Row{3, {500, 1000, 2000, 3000}},
                         Row{5, {300, 500, 800}}}) {
    for (int t : row.t) {
      const int max = degree_for(t / 100.0);
      for (int digits : {0, 12}) {
        auto *b = RegisterBenchmark("DigitsLost", DigitsLost)->Args({row.n, t, max, digits})->Unit(ms);
        if (row.n >= 3) b->Iterations(1);
      }
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  register_all();
  return serix_bench::run_registered(argc, argv);
}
