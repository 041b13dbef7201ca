// Benchmarks of what the extended evaluation costs against the answer it gives, side by side.
//
//   AutoDegree/ceiling/n/trX/mode  one row of the Kummer form of the Wishart largest-eigenvalue
//                             series (x = eigenvalues of X/2 spread over (1, 0.4), y = 2, p = (n+1)/2,
//                             q = (nu+n+1)/2, nu = 10), tol = 1e-12, each call building what it
//                             needs: mode 0 the automatic degree under the ceiling, 1 the same
//                             without a ceiling (unbounded_degree), 2 the extended evaluation with
//                             MAX = the degree the row stops at and no tolerance (the floor),
//                             3 the plan of the ceiling with the tolerance (the cost before the
//                             degree grew with the row; SERIX_BENCH_SLOW=1). Counter "degree".
//   OneRow/MAX/n/rows/mode    the same series at MAX on a few rows: mode 0 evaluate and
//                             1 evaluate_extended of a SeriesPlan built per call; 2 the standard
//                             evaluation serix_e (what serix runs), 3 the extended evaluation
//                             as a definition (srx::evaluate_extended, no tolerance).
//   OneArgument/MAX/n/mode    pFq(p; q; X) of one X at MAX (tol 0): mode 0 pfq, 1 the same series
//                             as the two-argument evaluate_extended at (X, 1_n) (its prefactor
//                             undone); 2 pfq of a scalar X = c 1_n (no tables), 3 the two-argument
//                             evaluate_extended at (x, c 1_n) with a general x (second side scalar),
//                             4 the same with a second side nudged off the scalar (the tables),
//                             5 the two-argument evaluate_extended with both sides scalar
//                             (x = 1.5 1_n, y = c 1_n: the coefficients alone), 6 the same with
//                             both sides nudged off the scalar (the tables of both); 7 and 8
//                             the rows of 3 and 4 on a SeriesPlan recorded once, outside the
//                             timing (7 the scalar row: x's tables from the plan's replay).
//   Curve/n/trX/mode          the Wishart series above along t -> (t x, y), tol = 1e-12: mode 0
//                             evaluate_extended_curve at 61 t in [0, 1] (one series), 1
//                             evaluate_extended at t = 1 alone (the largest point).
//   PfqThreads/rows/threads   pfq of `rows` X (tr X = 2n, n = 5) at MAX 30 on `threads` threads.
//   PfqCurves/rows/threads/mode/trX  the curves t -> pFq(t X) of `rows` X (n = 3, tr X = trX,
//                             61 t in [0, 1], tol 1e-12): mode 0 pfq_curves on `threads`
//                             threads, 1 one pfq_curve per X in turn (what the front ends did
//                             before).
//   WhiteCurve/m/t_end        the white Wishart curve of the example (Sigma = I, nu = 10): pfq_curve
//                             of X = 1_m / 2 at 61 t in [0, t_end], p = (m+1)/2, q = (nu+m+1)/2,
//                             tol = 1e-14, no ceiling (t_end 63 at m 5: the 1e-6 upper tail,
//                             degree 239). Counter "degree": that of the last point.
//   WhiteSums/m/degree/mode   the degree sums of that series at X = 16 1_m (the curve's series
//                             at t = 63, taken at the power of two below it) to `degree`: mode 0
//                             the double pass with an exponent per degree (what the curve takes
//                             now), 1 the pass over Scaled (what it took when the coefficients
//                             left the double range), 2 the plain double pass (refused there).
//
// SERIX_BENCH_TINY=1 registers only tiny sizes (for CI).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <cstdlib>
#include <vector>

#include <serix/serix.h>
#include <serix/serix_extended.hpp>
#include <serix/serix_plan.hpp>

#include "detail/numbers/scaled.h"
#include "detail/range/extended.h"
#include "detail/range/pfq.h"

namespace {

using serix_bench::switch_on;

// The Kummer form 1F1((n+1)/2; (nu+n+1)/2; X) of the Wishart distribution, written as the
// engine's series at x = eigenvalues of X/2 and y = (2, ..., 2).
struct Wishart {
  int n;
  double p, q;
  std::vector<double> x;
  std::vector<std::vector<double>> rows;
  std::vector<const double *> ptrs;

  Wishart(int n_, double trace, std::size_t nrows) : n(n_), p((n_ + 1) / 2.0), q((10.0 + n_ + 1) / 2.0) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
      x.push_back(1.0 - 0.6 * k / (n > 1 ? n - 1 : 1));
      sum += x.back();
    }
    for (double &v : x) v *= 0.5 * trace / sum;
    for (std::size_t i = 0; i < nrows; ++i) rows.emplace_back(static_cast<std::size_t>(n), 2.0 - 0.01 * i);
    for (const auto &r : rows) ptrs.push_back(r.data());
  }
  srx::SeriesDefinition at(int max) const { return {max, 2.0, &p, 1, &q, 1, n}; }
};

void AutoDegree(benchmark::State &state) {
  const int ceiling = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const Wishart w(n, static_cast<double>(state.range(2)), 1);
  const int mode = static_cast<int>(state.range(3));
  srx::ExtendedOptions tol;
  tol.tol = 1e-12;
  srx::ExtendedValue v{};
  if (srx::evaluate_extended(w.at(ceiling), w.x.data(), w.ptrs.data(), 1, &v, tol) != srx::Status::ok)
    state.SkipWithError("evaluation failed");
  const int degree = v.degree;
  for (auto _ : state) {
    srx::Status s = srx::Status::ok;
    if (mode == 0) s = srx::evaluate_extended(w.at(ceiling), w.x.data(), w.ptrs.data(), 1, &v, tol);
    if (mode == 1)
      s = srx::evaluate_extended(w.at(srx::unbounded_degree), w.x.data(), w.ptrs.data(), 1, &v, tol);
    if (mode == 2) s = srx::evaluate_extended(w.at(degree), w.x.data(), w.ptrs.data(), 1, &v);
    if (mode == 3) {
      srx::SeriesPlan plan;
      s = plan.build(ceiling, 2.0, &w.p, 1, &w.q, 1, n);
      if (s == srx::Status::ok) s = plan.evaluate_extended(w.x.data(), w.ptrs.data(), 1, &v, tol);
    }
    if (s != srx::Status::ok) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(v);
  }
  state.counters["degree"] = degree;
}

void OneRow(benchmark::State &state) {
  const int max = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const std::size_t nrows = static_cast<std::size_t>(state.range(2));
  const Wishart w(n, 2.0 * n, nrows);
  const int mode = static_cast<int>(state.range(3));
  std::vector<double> values(nrows);
  std::vector<srx::ExtendedValue> ext(nrows);
  const serix_series series{max, 2.0, &w.p, 1, &w.q, 1, static_cast<std::size_t>(n)};
  for (auto _ : state) {
    srx::Status s = srx::Status::ok;
    if (mode <= 1) {
      srx::SeriesPlan plan;
      s = plan.build(max, 2.0, &w.p, 1, &w.q, 1, n);
      if (s == srx::Status::ok)
        s = mode == 1 ? plan.evaluate_extended(w.x.data(), w.ptrs.data(), nrows, ext.data())
                      : plan.evaluate(w.x.data(), w.ptrs.data(), nrows, values.data());
    } else if (mode == 2) {
      if (serix_e(&series, w.x.data(), w.ptrs.data(), nrows, values.data()) != SERIX_OK)
        s = srx::Status::bad_argument;
    } else {
      s = srx::evaluate_extended(w.at(max), w.x.data(), w.ptrs.data(), nrows, ext.data());
    }
    if (s != srx::Status::ok) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(values.data());
    benchmark::DoNotOptimize(ext.data());
  }
}

void OneArgument(benchmark::State &state) {
  const int max = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const int mode = static_cast<int>(state.range(2));
  const Wishart w(n, 2.0 * n, 1);
  const std::vector<double> ones(static_cast<std::size_t>(n), 1.0), scalar(static_cast<std::size_t>(n), 1.5);
  std::vector<double> nudged = scalar;
  nudged.back() *= 1.0 + 1e-12;
  std::vector<double> nudged_x = scalar;
  nudged_x.front() *= 1.0 - 1e-12;
  const double *x = mode == 2 || mode == 5 ? scalar.data() : (mode == 6 ? nudged_x.data() : w.x.data());
  const double *second = mode == 1 ? ones.data()
                                   : (mode == 3 || mode == 5 ? scalar.data() : nudged.data());
  srx::ExtendedValue v{};
  if (mode >= 7) {
    srx::SeriesPlan plan;
    if (plan.build(max, 2.0, &w.p, 1, &w.q, 1, n) != srx::Status::ok) state.SkipWithError("plan failed");
    const double *row = mode == 7 ? scalar.data() : nudged.data();
    for (auto _ : state) {
      if (plan.evaluate_extended(w.x.data(), &row, 1, &v) != srx::Status::ok)
        state.SkipWithError("evaluation failed");
      benchmark::DoNotOptimize(v);
    }
    return;
  }
  for (auto _ : state) {
    const srx::Status s = mode == 0 || mode == 2
                              ? srx::pfq(w.at(max), &x, 1, &v)
                              : srx::evaluate_extended(w.at(max), x, &second, 1, &v);
    if (s != srx::Status::ok) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(v);
  }
}

void Curve(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const Wishart w(n, static_cast<double>(state.range(1)), 1);
  const bool whole = state.range(2) == 0;
  std::vector<double> t;
  for (int j = 0; j <= 60; ++j) t.push_back(j / 60.0);
  std::vector<srx::ExtendedValue> out(t.size());
  srx::ExtendedOptions tol;
  tol.tol = 1e-12;
  for (auto _ : state) {
    const srx::Status s =
        whole ? srx::evaluate_extended_curve(w.at(srx::unbounded_degree), w.x.data(), w.ptrs.data(),
                                             1, t.data(), t.size(), out.data(), tol)
              : srx::evaluate_extended(w.at(srx::unbounded_degree), w.x.data(), w.ptrs.data(), 1,
                                       out.data(), tol);
    if (s != srx::Status::ok) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["degree"] = whole ? out.back().degree : out[0].degree;
}

// `count` arguments of one shape: x with its first eigenvalue moved by 1 % a row, so that
// no two are equal and none is a multiple of the identity.
struct ArgumentRows {
  std::vector<std::vector<double>> rows;
  std::vector<const double *> pointers;
  ArgumentRows(const std::vector<double> &x, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      rows.push_back(x);
      rows.back()[0] *= 1.0 + 0.01 * static_cast<double>(i);
    }
    for (const auto &r : rows) pointers.push_back(r.data());
  }
};

void PfqThreads(benchmark::State &state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const Wishart w(5, 10.0, 1);
  const ArgumentRows xs(w.x, rows);
  const auto &ptrs = xs.pointers;
  std::vector<srx::ExtendedValue> out(rows);
  srx::ExtendedOptions o;
  o.threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    if (srx::pfq(w.at(30), ptrs.data(), rows, out.data(), o) != srx::Status::ok)
      state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(out.data());
  }
}

void PfqCurves(benchmark::State &state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  // The Wishart series' x has trace half its argument's.
  const Wishart w(3, 2.0 * static_cast<double>(state.range(3)), 1);
  const ArgumentRows xs(w.x, rows);
  const auto &ptrs = xs.pointers;
  std::vector<double> t;
  for (int j = 0; j <= 60; ++j) t.push_back(j / 60.0);
  std::vector<srx::ExtendedValue> out(rows * t.size());
  srx::ExtendedOptions o;
  o.tol = 1e-12;
  o.threads = static_cast<int>(state.range(1));
  const srx::SeriesDefinition s = w.at(srx::unbounded_degree);
  for (auto _ : state) {
    srx::Status st = srx::Status::ok;
    if (state.range(2) == 0) {
      st = srx::pfq_curves(s, ptrs.data(), rows, t.data(), t.size(), out.data(), o);
    } else {
      for (std::size_t i = 0; i < rows && st == srx::Status::ok; ++i)
        st = srx::pfq_curve(s, ptrs[i], t.data(), t.size(), out.data() + i * t.size(), o);
    }
    if (st != srx::Status::ok) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(out.data());
  }
}

void WhiteCurve(benchmark::State &state) {
  const int m = static_cast<int>(state.range(0));
  const double end = static_cast<double>(state.range(1));
  const double p = (m + 1) / 2.0, q = (10.0 + m + 1) / 2.0;
  const std::vector<double> x(static_cast<std::size_t>(m), 0.5);
  std::vector<double> t;
  for (int j = 0; j <= 60; ++j) t.push_back(end * j / 60.0);
  std::vector<srx::ExtendedValue> out(t.size());
  srx::ExtendedOptions tol;
  tol.tol = 1e-14;
  const srx::SeriesDefinition s{srx::unbounded_degree, 2.0, &p, 1, &q, 1, m};
  for (auto _ : state) {
    if (srx::pfq_curve(s, x.data(), t.data(), t.size(), out.data(), tol) != srx::Status::ok)
      state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["degree"] = out.back().degree;
}

void WhiteSums(benchmark::State &state) {
  const int m = static_cast<int>(state.range(0)), degree = static_cast<int>(state.range(1));
  const int mode = static_cast<int>(state.range(2));
  const std::vector<double> p{(m + 1) / 2.0}, q{(10.0 + m + 1) / 2.0};
  const std::vector<double> ones(static_cast<std::size_t>(m), 1.0), x(static_cast<std::size_t>(m), 16.0);
  const double *rows[1] = {x.data()};
  const srx::detail::Request r =
      srx::detail::make_request(degree, 2.0, p, q, ones.data(), m, rows, 1);
  const std::size_t stride = static_cast<std::size_t>(degree) + 1;
  std::vector<srx::detail::Scaled> coef(stride), mag(stride);
  std::vector<double> dcoef(stride), dmag(stride);
  std::uint8_t exact = 0, flags = 0;
  for (auto _ : state) {
    int bound = 0, pole = 0;
    srx::Status s = srx::Status::ok;
    if (mode == 0) s = srx::detail::pfq_scalar_sums(r, coef.data(), mag.data(), &exact, bound);
    if (mode == 1) s = srx::detail::pfq_scaled_sums(r, coef.data(), mag.data(), pole);
    if (mode == 2) s = srx::detail::pfq_pass_a(r, {dcoef.data(), dmag.data(), &flags}, bound);
    if (s != srx::Status::ok) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(coef.data());
    benchmark::DoNotOptimize(dcoef.data());
  }
  // Whether the double sums could be taken (the exponents' pass exact, the plain one unflagged).
  if (mode != 1) state.counters["usable"] = mode == 0 ? exact : (flags == 0 ? 1 : 0);
}

void register_all() {
  using benchmark::RegisterBenchmark;
  constexpr auto ms = benchmark::kMillisecond;
  if (switch_on("SERIX_BENCH_TINY")) {
    for (int mode = 0; mode < 4; ++mode)
      RegisterBenchmark("AutoDegree", AutoDegree)->Args({40, 3, 5, mode})->Unit(ms)->Iterations(1);
    for (int mode = 0; mode < 4; ++mode)
      RegisterBenchmark("OneRow", OneRow)->Args({10, 3, 1, mode})->Unit(ms)->Iterations(1);
    for (int mode = 0; mode < 9; ++mode)
      RegisterBenchmark("OneArgument", OneArgument)->Args({10, 3, mode})->Unit(ms)->Iterations(1);
    for (int mode = 0; mode < 2; ++mode)
      RegisterBenchmark("Curve", Curve)->Args({2, 4, mode})->Unit(ms)->Iterations(1);
    RegisterBenchmark("PfqThreads", PfqThreads)->Args({4, 2})->Unit(ms)->Iterations(1);
    RegisterBenchmark("PfqCurves", PfqCurves)->Args({2, 2, 0, 4})->Unit(ms)->Iterations(1);
    RegisterBenchmark("WhiteCurve", WhiteCurve)->Args({3, 10})->Unit(ms)->Iterations(1);
    for (int mode = 0; mode < 3; ++mode)
      RegisterBenchmark("WhiteSums", WhiteSums)->Args({3, 40, mode})->Unit(ms)->Iterations(1);
    return;
  }
  const bool slow = switch_on("SERIX_BENCH_SLOW");
  for (int mode = 0; mode < 4; ++mode) {
    if (mode == 3 && !slow) continue;
    RegisterBenchmark("AutoDegree", AutoDegree)->Args({85, 5, 25, mode})->Unit(ms)->Iterations(3);
    RegisterBenchmark("AutoDegree", AutoDegree)->Args({200, 3, 60, mode})->Unit(ms)->Iterations(3);
    RegisterBenchmark("AutoDegree", AutoDegree)->Args({60, 8, 10, mode})->Unit(ms)->Iterations(3);
  }
  for (int mode = 0; mode < 2; ++mode) {
    RegisterBenchmark("OneArgument", OneArgument)->Args({30, 5, mode})->Unit(ms);
    RegisterBenchmark("OneArgument", OneArgument)->Args({60, 3, mode})->Unit(ms);
  }
  for (int mode = 2; mode < 9; ++mode)
    RegisterBenchmark("OneArgument", OneArgument)->Args({40, 5, mode})->Unit(ms);
  for (int mode = 0; mode < 2; ++mode) {
    RegisterBenchmark("Curve", Curve)->Args({3, 60, mode})->Unit(ms)->Iterations(3);
    RegisterBenchmark("Curve", Curve)->Args({5, 25, mode})->Unit(ms)->Iterations(3);
  }
  RegisterBenchmark("WhiteCurve", WhiteCurve)->Args({5, 63})->Unit(ms)->Iterations(1);
  for (int mode = 0; mode < 3; ++mode)
    RegisterBenchmark("WhiteSums", WhiteSums)->Args({5, 239, mode})->Unit(ms)->Iterations(1);
  for (int threads : {1, 2, 4})
    RegisterBenchmark("PfqThreads", PfqThreads)->Args({64, threads})->Unit(ms)->UseRealTime();
  for (int trace : {10, 60}) {
    RegisterBenchmark("PfqCurves", PfqCurves)->Args({8, 1, 1, trace})->Unit(ms)->UseRealTime();
    for (int threads : {1, 2, 4})
      RegisterBenchmark("PfqCurves", PfqCurves)->Args({8, threads, 0, trace})->Unit(ms)->UseRealTime();
  }
  for (int mode = 0; mode < 4; ++mode) {
    RegisterBenchmark("OneRow", OneRow)->Args({85, 5, 1, mode})->Unit(ms)->Iterations(1);
    RegisterBenchmark("OneRow", OneRow)->Args({60, 6, 1, mode})->Unit(ms)->Iterations(1);
    RegisterBenchmark("OneRow", OneRow)->Args({30, 5, 4, mode})->Unit(ms)->Iterations(5);
  }
}

} // namespace

int main(int argc, char **argv) {
  register_all();
  return serix_bench::run_registered(argc, argv);
}
