// Benchmarks of the host entry serix_batch, called through the host library as Ox calls it.
//
//   HostEntry/MAX/n/rows        time of one call (per_row: seconds per row of Y)
//
// The entry hands the host's matrix rows to the engine as they are; what it allocates itself is
// the vectors p, q, x and the values before they go into the result matrix.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "oxwin_host.h"
#include "serix_batch.h"

namespace {

// MAX, alpha = 2, p = (1.3), q = (2.7), x and the rows of Y uniform in [0.3, 1.5), as host
// values.
struct HostCall {
  std::vector<OxVALUE> pv;
  HostCall(int max, int n, int rows) {
    std::mt19937_64 gen(20240611);
    std::uniform_real_distribution<double> u(0.3, 1.5);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double &v : x) v = u(gen);
    const double p = 1.3, q = 2.7;
    pv.resize(6);
    pv[0] = OxHostMakeInt(max);
    pv[1] = OxHostMakeDouble(2.0);
    OxHostMakeMatrix(&pv[2], 1, 1, &p);
    OxHostMakeMatrix(&pv[3], 1, 1, &q);
    OxHostMakeMatrix(&pv[4], 1, n, x.data());
    // Y filled in place, so that no copy of it is ever resident besides the host's own.
    OxHostMakeMatrix(&pv[5], rows, n, nullptr);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < n; ++j) pv[5].t.mval.data[i][j] = u(gen);
  }
  HostCall(const HostCall &) = delete;
  ~HostCall() {
    for (OxVALUE &v : pv) OxHostFreeValue(&v);
  }
  bool call() {
    OxVALUE rtn{};
    char error[512];
    const bool ok = OxHostCall(serix_batch, "serix_batch", &rtn, pv.data(), 6, error, sizeof error);
    OxHostFreeValue(&rtn);
    return ok;
  }
};

void HostEntry(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(2));
  HostCall c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), rows);
  for (auto _ : state)
    if (!c.call()) state.SkipWithError("serix_batch failed");
  state.counters["per_row"] = benchmark::Counter(
      rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

void register_host_benchmarks(bool tiny) {
  using benchmark::RegisterBenchmark;
  auto ms = benchmark::kMillisecond;
  if (tiny) {
    RegisterBenchmark("HostEntry", HostEntry)->Args({10, 3, 100})->Unit(ms)->Iterations(1);
    return;
  }
  RegisterBenchmark("HostEntry", HostEntry)->Args({10, 5, 100000})->Unit(ms);
  RegisterBenchmark("HostEntry", HostEntry)->Args({30, 5, 10000})->Unit(ms);
  RegisterBenchmark("HostEntry", HostEntry)->Args({4, 20, 200000})->Unit(ms);
}
