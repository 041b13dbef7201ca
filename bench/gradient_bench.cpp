// The gradient d log|V| / dx beside the value it belongs to, side by side.
//
//   Gradient/Extended/Value/n/degree/rows     evaluate_extended of 1F1(1.3; 3.7) at x against
//                                             `rows` rows of Y, to a fixed degree
//   Gradient/Extended/Gradient/n/degree/rows  evaluate_extended_gradient of those values alone
//   Gradient/Pfq/Value/n/degree/points        pfq of 1F1(1.3; 3.7) at `points` X
//   Gradient/Pfq/Gradient/n/degree/points     pfq_gradient of those values alone
//   Gradient/Extended/Fallback/n/degree/rows  the same gradient at x 1e-11 times smaller, whose
//                                             powers leave the double range: the double pass
//                                             finds it and the Scaled evaluation takes over
//   Gradient/Extended/OneOutside/n/degree/rows the rows of Gradient/Extended, one of them 1e-11
//                                             times smaller (its powers leave the range): the
//                                             passes over halves find it
// One thread. The ratio Gradient / Value is the cost of the gradient in units of the value;
// n + 1 is what a dual number with n derivatives costs on the value's own arithmetic.
// SERIX_BENCH_TINY=1 registers tiny sizes only.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include <serix/serix_extended.hpp>

#include "bench_main.h"

namespace {

const double p13[1] = {1.3}, q37[1] = {3.7};

// Distinct eigenvalues in (0.2, 1.2), different for every point or row `k`.
std::vector<double> point(int n, int k, double scale) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(scale * (1.2 - (i + 0.37 * (k % 7)) / (n + 2.0)));
  return v;
}

std::vector<const double *> pointers(const std::vector<std::vector<double>> &v) {
  std::vector<const double *> p;
  for (const auto &e : v) p.push_back(e.data());
  return p;
}

struct Setup {
  srx::SeriesDefinition s;
  std::vector<double> x;
  std::vector<std::vector<double>> sets; // rows of Y, or the points X of pfq
  std::vector<const double *> ptr;
  std::vector<srx::ExtendedValue> values;
  std::vector<double> gradient;
};

Setup setup(benchmark::State &state, const double *p, const double *q, double scale) {
  const int n = static_cast<int>(state.range(0)), degree = static_cast<int>(state.range(1));
  const int count = static_cast<int>(state.range(2));
  Setup u{{degree, 2.0, p, 1, q, q == nullptr ? 0 : 1, n}, point(n, 3, scale), {}, {}, {}, {}};
  for (int k = 0; k < count; ++k) u.sets.push_back(point(n, k, 1.0));
  u.ptr = pointers(u.sets);
  u.values.resize(static_cast<std::size_t>(count));
  u.gradient.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(n));
  return u;
}

bool extended_values(Setup &u) {
  return srx::evaluate_extended(u.s, u.x.data(), u.ptr.data(), u.ptr.size(), u.values.data()) ==
         srx::Status::ok;
}
bool pfq_values(Setup &u) {
  return srx::pfq(u.s, u.ptr.data(), u.ptr.size(), u.values.data()) == srx::Status::ok;
}

void ExtendedValue(benchmark::State &state) {
  Setup u = setup(state, p13, q37, 1.0);
  for (auto _ : state) {
    if (!extended_values(u)) return state.SkipWithError("evaluation");
    benchmark::DoNotOptimize(u.values.data());
  }
}

void extended_gradient(benchmark::State &state, Setup u) {
  if (!extended_values(u)) return state.SkipWithError("evaluation");
  for (auto _ : state) {
    if (srx::evaluate_extended_gradient(u.s, u.x.data(), u.ptr.data(), u.ptr.size(),
                                        u.values.data(), u.gradient.data()) != srx::Status::ok)
      return state.SkipWithError("gradient");
    benchmark::DoNotOptimize(u.gradient.data());
  }
}
void ExtendedGradient(benchmark::State &state) {
  extended_gradient(state, setup(state, p13, q37, 1.0));
}
void ExtendedOneOutside(benchmark::State &state) {
  Setup u = setup(state, p13, q37, 1.0);
  for (double &v : u.sets[u.sets.size() / 2]) v *= 1e-11;
  extended_gradient(state, u);
}
void ExtendedFallback(benchmark::State &state) {
  extended_gradient(state, setup(state, p13, q37, 1e-11));
}

void PfqValue(benchmark::State &state) {
  Setup u = setup(state, p13, q37, 1.0);
  for (auto _ : state) {
    if (!pfq_values(u)) return state.SkipWithError("evaluation");
    benchmark::DoNotOptimize(u.values.data());
  }
}

void PfqGradient(benchmark::State &state) {
  Setup u = setup(state, p13, q37, 1.0);
  if (!pfq_values(u)) return state.SkipWithError("evaluation");
  for (auto _ : state) {
    if (srx::pfq_gradient(u.s, u.ptr.data(), u.ptr.size(), u.values.data(), u.gradient.data()) !=
        srx::Status::ok)
      return state.SkipWithError("gradient");
    benchmark::DoNotOptimize(u.gradient.data());
  }
}

void register_all() {
  const auto unit = benchmark::kMillisecond;
  if (serix_bench::switch_on("SERIX_BENCH_TINY")) {
    for (auto *b : {benchmark::RegisterBenchmark("Gradient/Extended/Value", ExtendedValue),
                    benchmark::RegisterBenchmark("Gradient/Extended/Gradient", ExtendedGradient),
                    benchmark::RegisterBenchmark("Gradient/Extended/Fallback", ExtendedFallback),
                    benchmark::RegisterBenchmark("Gradient/Extended/OneOutside", ExtendedOneOutside),
                    benchmark::RegisterBenchmark("Gradient/Pfq/Value", PfqValue),
                    benchmark::RegisterBenchmark("Gradient/Pfq/Gradient", PfqGradient)})
      b->Args({3, 8, 2})->Unit(unit);
    return;
  }
  for (auto *b : {benchmark::RegisterBenchmark("Gradient/Extended/Value", ExtendedValue),
                  benchmark::RegisterBenchmark("Gradient/Extended/Gradient", ExtendedGradient),
                  benchmark::RegisterBenchmark("Gradient/Pfq/Value", PfqValue),
                  benchmark::RegisterBenchmark("Gradient/Pfq/Gradient", PfqGradient)})
    b->Args({5, 30, 1})->Args({5, 30, 100})->Args({3, 60, 1})->Args({3, 60, 100})->Unit(unit);
  benchmark::RegisterBenchmark("Gradient/Extended/Fallback", ExtendedFallback)
      ->Args({5, 30, 1})->Args({3, 60, 1})->Unit(unit);
  benchmark::RegisterBenchmark("Gradient/Extended/OneOutside", ExtendedOneOutside)
      ->Args({5, 30, 100})->Args({3, 60, 100})->Unit(unit);
}

const bool registered = (register_all(), true);

} // namespace

int main(int argc, char **argv) { return serix_bench::run_registered(argc, argv); }
