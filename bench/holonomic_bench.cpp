// Benchmarks of the holonomic method for 1F1(a; c; X) and of the series it replaces.
//
//   Hgm/OneVariable/t_max        a = 3, c = 7, x = 1: the curve t = 1 .. t_max (t_max points)
//   Hgm/Ray/m/trace              s = (1, .55) (m = 2, a = 1.5, c = 6.5) or (1, .7, .4) (m = 3,
//                                a = 2, c = 7), the value at tr X = trace
//   Series/Ray/m/trace           the same value by the series (plan and extended evaluation at
//                                degree trace + 6 sqrt(trace) + 30, where its tail is below 1e-16)
//   Hgm/Wishart/t_max            m = 5, Sigma^-1 = (1, .8, .6, .5, .4), a = 3, c = 8,
//                                X = t Sigma^-1 / 2: the curve t = 1 .. t_max
//   Hgm/White/m/trace            X = (trace / m) I (coinciding eigenvalues), a = 3, c = 8
//   Hgm/Wishart8/t_max           m = 8, Sigma^-1 eigenvalues 1 - 0.1 i, nu = 16, a = 4.5,
//                                c = 12.5, the curve t = 1 .. t_max (1 - P = 1e-6 at 213)
//   Hgm/Wishart10/t_max          m = 10, Sigma^-1 eigenvalues 0.8^i, nu = 20, a = 5.5,
//                                c = 15.5, the curve t = 1 .. t_max (1 - P = 1e-6 at 531)
//   Hgm/WishartGradient/t_max    Hgm/Wishart with the gradient d log F / dy at every point
//   Extended/Value/n/degree      the extended evaluation of 1F1(1.5; 3.5) at n eigenvalues
//   Extended/Gradient/n/degree   the same with its gradient (evaluate_extended_gradient)
// All at tol 1e-10 (coinciding: 1e-8), by the extrapolation integrator (SERIX_BENCH_RUNGE_KUTTA=1:
// the Runge-Kutta pair). Counters: "steps" (accepted, of all integrations),
// "rel_error" (the estimate of the last value). SERIX_BENCH_TINY=1 registers tiny sizes only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <serix/serix_extended.hpp>
#include <serix/serix_holonomic.hpp>
#include <serix/serix_plan.hpp>

namespace {

// The integrator of the benchmarks: SERIX_BENCH_RUNGE_KUTTA=1 compares the Runge-Kutta pair.
srx::HolonomicIntegrator integrator() {
  return std::getenv("SERIX_BENCH_RUNGE_KUTTA") != nullptr ? srx::HolonomicIntegrator::runge_kutta
                                                           : srx::HolonomicIntegrator::extrapolation;
}

void time_curve(benchmark::State &state, double a, double c, const std::vector<double> &x,
                const std::vector<double> &t, double tol, bool gradient = false) {
  std::vector<srx::HolonomicValue> out(t.size());
  std::vector<double> g(gradient ? t.size() * x.size() : 0);
  srx::HolonomicOptions o;
  o.tol = tol;
  o.integrator = integrator();
  for (auto _ : state) {
    if (srx::hypergeometric_1f1_holonomic(a, c, x.data(), static_cast<int>(x.size()), 2.0,
                                          t.data(), static_cast<int>(t.size()), o, out.data(),
                                          gradient ? g.data() : nullptr) != srx::Status::ok) {
      state.SkipWithError("evaluation");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["steps"] = static_cast<double>(out.back().steps);
  state.counters["rel_error"] = out.back().relative_error;
}

std::vector<double> curve_to(double t_max) {
  std::vector<double> t;
  for (double v = 1.0; v <= t_max; v += 1.0) t.push_back(v);
  return t;
}

std::vector<double> ray(int m, double trace) {
  std::vector<double> s = m == 2 ? std::vector<double>{1.0, 0.55} : std::vector<double>{1.0, 0.7, 0.4};
  double sum = 0.0;
  for (double v : s) sum += v;
  for (double &v : s) v *= trace / sum;
  return s;
}

void HgmOneVariable(benchmark::State &state) {
  time_curve(state, 3.0, 7.0, {1.0}, curve_to(static_cast<double>(state.range(0))), 1e-10);
}

void HgmRay(benchmark::State &state) {
  const int m = static_cast<int>(state.range(0));
  time_curve(state, m == 2 ? 1.5 : 2.0, m == 2 ? 6.5 : 7.0, ray(m, static_cast<double>(state.range(1))),
             {1.0}, 1e-10);
}

void SeriesRay(benchmark::State &state) {
  const int m = static_cast<int>(state.range(0));
  const std::vector<double> x = ray(m, static_cast<double>(state.range(1)));
  const double a = m == 2 ? 1.5 : 2.0, c = m == 2 ? 6.5 : 7.0;
  const std::vector<double> ones(x.size(), 1.0);
  const double *rows[1] = {ones.data()};
  const double trace = static_cast<double>(state.range(1));
  const int degree = static_cast<int>(trace + 6.0 * std::sqrt(trace)) + 30;
  const srx::ExtendedOptions o;
  srx::ExtendedValue v{};
  for (auto _ : state) {
    srx::SeriesPlan plan;
    if (plan.build(degree, 2.0, &a, 1, &c, 1, m) != srx::Status::ok ||
        plan.evaluate_extended(x.data(), rows, 1, &v, o) != srx::Status::ok) {
      state.SkipWithError("evaluation");
      return;
    }
    benchmark::DoNotOptimize(v);
  }
  state.counters["degree"] = v.degree;
}

std::vector<double> half(const std::vector<double> &inverse) {
  std::vector<double> x;
  for (double v : inverse) x.push_back(0.5 * v);
  return x;
}

void HgmWishart(benchmark::State &state) {
  time_curve(state, 3.0, 8.0, half({1.0, 0.8, 0.6, 0.5, 0.4}),
             curve_to(static_cast<double>(state.range(0))), 1e-10);
}

void HgmWishartGradient(benchmark::State &state) {
  time_curve(state, 3.0, 8.0, half({1.0, 0.8, 0.6, 0.5, 0.4}),
             curve_to(static_cast<double>(state.range(0))), 1e-10, true);
}

void HgmWhite(benchmark::State &state) {
  const int m = static_cast<int>(state.range(0));
  const std::vector<double> x(static_cast<std::size_t>(m), static_cast<double>(state.range(1)) / m);
  time_curve(state, 3.0, 8.0, x, {1.0}, 1e-8);
}

void HgmWishart8(benchmark::State &state) {
  std::vector<double> inverse;
  for (int i = 0; i < 8; ++i) inverse.push_back(1.0 - 0.1 * i);
  time_curve(state, 4.5, 12.5, half(inverse), curve_to(static_cast<double>(state.range(0))), 1e-10);
}

void HgmWishart10(benchmark::State &state) {
  std::vector<double> inverse;
  for (int i = 0; i < 10; ++i) inverse.push_back(std::pow(0.8, i));
  time_curve(state, 5.5, 15.5, half(inverse), curve_to(static_cast<double>(state.range(0))), 1e-10);
}

// The extended evaluation of 1F1(1.5; 3.5) at x = (0.9, 0.7, ...) (n of them) against one row
// of ones, to degree `degree`, without (Extended/Value) and with its gradient
// (Extended/Gradient: the values, then evaluate_extended_gradient).
void extended_rows(benchmark::State &state, bool gradient) {
  const int n = static_cast<int>(state.range(0)), degree = static_cast<int>(state.range(1));
  std::vector<double> x, ones(static_cast<std::size_t>(n), 1.0), g(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x.push_back(0.9 - 0.2 * i / n);
  const double p = 1.5, q = 3.5;
  const double *rows[1] = {ones.data()};
  const srx::SeriesDefinition s{degree, 2.0, &p, 1, &q, 1, n};
  srx::ExtendedValue v{};
  for (auto _ : state) {
    if (srx::evaluate_extended(s, x.data(), rows, 1, &v) != srx::Status::ok ||
        (gradient && srx::evaluate_extended_gradient(s, x.data(), rows, 1, &v, g.data()) !=
                         srx::Status::ok)) {
      state.SkipWithError("evaluation");
      return;
    }
    benchmark::DoNotOptimize(g.data());
  }
}
void ExtendedValue(benchmark::State &state) { extended_rows(state, false); }
void ExtendedGradient(benchmark::State &state) { extended_rows(state, true); }

const bool tiny = std::getenv("SERIX_BENCH_TINY") != nullptr;

void register_all() {
  const auto unit = benchmark::kMillisecond;
  if (tiny) {
    benchmark::RegisterBenchmark("Hgm/OneVariable", HgmOneVariable)->Arg(10)->Unit(unit);
    benchmark::RegisterBenchmark("Hgm/Ray", HgmRay)->Args({2, 10})->Unit(unit);
    benchmark::RegisterBenchmark("Series/Ray", SeriesRay)->Args({2, 10})->Unit(unit);
    benchmark::RegisterBenchmark("Hgm/Wishart", HgmWishart)->Arg(10)->Unit(unit);
    benchmark::RegisterBenchmark("Hgm/WishartGradient", HgmWishartGradient)->Arg(10)->Unit(unit);
    benchmark::RegisterBenchmark("Hgm/White", HgmWhite)->Args({2, 5})->Unit(unit);
    benchmark::RegisterBenchmark("Extended/Gradient", ExtendedGradient)->Args({2, 10})->Unit(unit);
    return;
  }
  benchmark::RegisterBenchmark("Hgm/OneVariable", HgmOneVariable)->Arg(1000)->Unit(unit);
  benchmark::RegisterBenchmark("Hgm/Ray", HgmRay)->Args({2, 300})->Args({3, 300})->Unit(unit);
  benchmark::RegisterBenchmark("Series/Ray", SeriesRay)
      ->Args({2, 300})->Args({3, 300})->Iterations(1)->Unit(unit);
  benchmark::RegisterBenchmark("Hgm/Wishart", HgmWishart)->Arg(600)->Unit(unit);
  benchmark::RegisterBenchmark("Hgm/WishartGradient", HgmWishartGradient)->Arg(600)->Unit(unit);
  benchmark::RegisterBenchmark("Hgm/White", HgmWhite)->Args({5, 100})->Unit(unit);
  benchmark::RegisterBenchmark("Hgm/Wishart8", HgmWishart8)
      ->Arg(213)->Arg(250)->Iterations(1)->Unit(unit);
  benchmark::RegisterBenchmark("Hgm/Wishart10", HgmWishart10)->Arg(531)->Iterations(1)->Unit(unit);
  for (auto *b : {benchmark::RegisterBenchmark("Extended/Value", ExtendedValue),
                  benchmark::RegisterBenchmark("Extended/Gradient", ExtendedGradient)})
    b->Args({3, 60})->Args({5, 30})->Args({8, 20})->Unit(unit);
}

const bool registered = (register_all(), true);

} // namespace

BENCHMARK_MAIN();
