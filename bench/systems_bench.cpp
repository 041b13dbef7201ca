// Benchmarks of 0F1 and 2F1 of one matrix argument by their holonomic systems, beside the
// series at the same points.
//
//   Hgm0f1/Ray/m/trace       0F1(c; X), c = 3.5 (m = 2) or 4 (m = 3), X along s = (1, .55) or
//                            (1, .7, .4) at tr X = trace
//   Series0f1/Ray/m/trace    the same value by the series (pfq, tail below 1e-15)
//   Hgm2f1/Ray/m/permille    2F1(1.5, 2.25; 4.5; X), X = r (1, .6, .3)[..m], r = permille / 1000
//   Series2f1/Ray/m/permille the same value by the series
//   Hgm2f1/Negative/m/r      the same 2F1 at X = -r (1, .6, .3)[..m], where the series diverges
// All at tol 1e-10. Counters: "steps" (accepted, of all integrations), "rel_error" (the
// estimate), "degree" (of the series). SERIX_BENCH_TINY=1 registers tiny sizes only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include <serix/serix_extended.hpp>
#include <serix/serix_holonomic.hpp>

namespace {

constexpr double a = 1.5, b = 2.25, c_2f1 = 4.5;

double c_0f1(int m) { return m == 2 ? 3.5 : 4.0; }

std::vector<double> ray_0f1(int m, double trace) {
  std::vector<double> s = m == 2 ? std::vector<double>{1.0, 0.55} : std::vector<double>{1.0, 0.7, 0.4};
  double sum = 0.0;
  for (double v : s) sum += v;
  for (double &v : s) v *= trace / sum;
  return s;
}

std::vector<double> ray_2f1(int m, double r) {
  const double s[3] = {1.0, 0.6, 0.3};
  std::vector<double> x;
  for (int i = 0; i < m; ++i) x.push_back(r * s[i]);
  return x;
}

// The value at x by the method (p empty: 0F1, else 2F1).
void time_method(benchmark::State &state, bool hypergeometric_2f1, double c,
                 const std::vector<double> &x) {
  srx::HolonomicOptions o;
  o.tol = 1e-10;
  srx::HolonomicValue v{};
  const int m = static_cast<int>(x.size());
  for (auto _ : state) {
    const srx::Status s =
        hypergeometric_2f1
            ? srx::hypergeometric_2f1_holonomic(a, b, c, x.data(), m, 2.0, nullptr, 1, o, &v)
            : srx::hypergeometric_0f1_holonomic(c, x.data(), m, 2.0, nullptr, 1, o, &v);
    if (s != srx::Status::ok || v.outcome != srx::HolonomicOutcome::ok) {
      state.SkipWithError("evaluation");
      return;
    }
    benchmark::DoNotOptimize(v);
  }
  state.counters["steps"] = static_cast<double>(v.steps);
  state.counters["rel_error"] = v.relative_error;
}

// The value at x by the series of one argument.
void time_series(benchmark::State &state, const std::vector<double> &p, double c,
                 const std::vector<double> &x) {
  const double *xs[1] = {x.data()};
  srx::ExtendedOptions o;
  o.tol = 1e-15;
  srx::ExtendedValue v{};
  const srx::SeriesDefinition s{srx::unbounded_degree, 2.0, p.data(), static_cast<int>(p.size()),
                                &c, 1, static_cast<int>(x.size())};
  for (auto _ : state) {
    if (srx::pfq(s, xs, 1, &v, o) != srx::Status::ok) {
      state.SkipWithError("evaluation");
      return;
    }
    benchmark::DoNotOptimize(v);
  }
  state.counters["degree"] = v.degree;
}

void Hgm0f1Ray(benchmark::State &state) {
  const int m = static_cast<int>(state.range(0));
  time_method(state, false, c_0f1(m), ray_0f1(m, static_cast<double>(state.range(1))));
}
void Series0f1Ray(benchmark::State &state) {
  const int m = static_cast<int>(state.range(0));
  time_series(state, {}, c_0f1(m), ray_0f1(m, static_cast<double>(state.range(1))));
}
void Hgm2f1Ray(benchmark::State &state) {
  time_method(state, true, c_2f1,
              ray_2f1(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)) / 1000));
}
void Series2f1Ray(benchmark::State &state) {
  time_series(state, {a, b}, c_2f1,
              ray_2f1(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)) / 1000));
}
void Hgm2f1Negative(benchmark::State &state) {
  time_method(state, true, c_2f1,
              ray_2f1(static_cast<int>(state.range(0)), -static_cast<double>(state.range(1))));
}

const bool tiny = std::getenv("SERIX_BENCH_TINY") != nullptr;

void register_all() {
  const auto unit = benchmark::kMillisecond;
  if (tiny) {
    benchmark::RegisterBenchmark("Hgm0f1/Ray", Hgm0f1Ray)->Args({2, 10})->Unit(unit);
    benchmark::RegisterBenchmark("Series0f1/Ray", Series0f1Ray)->Args({2, 10})->Unit(unit);
    benchmark::RegisterBenchmark("Hgm2f1/Ray", Hgm2f1Ray)->Args({2, 500})->Unit(unit);
    benchmark::RegisterBenchmark("Series2f1/Ray", Series2f1Ray)->Args({2, 500})->Unit(unit);
    benchmark::RegisterBenchmark("Hgm2f1/Negative", Hgm2f1Negative)->Args({2, 2})->Unit(unit);
    return;
  }
  benchmark::RegisterBenchmark("Hgm0f1/Ray", Hgm0f1Ray)
      ->Args({2, 3000})->Args({3, 300})->Args({3, 3000})->Unit(unit);
  benchmark::RegisterBenchmark("Series0f1/Ray", Series0f1Ray)
      ->Args({2, 3000})->Args({3, 300})->Args({3, 3000})->Iterations(1)->Unit(unit);
  benchmark::RegisterBenchmark("Hgm2f1/Ray", Hgm2f1Ray)
      ->Args({2, 990})->Args({3, 700})->Args({3, 900})->Args({3, 999})->Unit(unit);
  benchmark::RegisterBenchmark("Series2f1/Ray", Series2f1Ray)
      ->Args({2, 990})->Args({3, 700})->Args({3, 900})->Iterations(1)->Unit(unit);
  benchmark::RegisterBenchmark("Hgm2f1/Negative", Hgm2f1Negative)->Args({3, 100})->Unit(unit);
}

const bool registered = (register_all(), true);

} // namespace

BENCHMARK_MAIN();
