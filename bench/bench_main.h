// What the benchmark programs share: their switches from the environment (SERIX_BENCH_TINY=1,
// SERIX_BENCH_SLOW=1, ...) and the run of what they registered.
#ifndef SERIX_BENCH_BENCH_MAIN_H
#define SERIX_BENCH_BENCH_MAIN_H

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace serix_bench {

// Whether the switch `name` is on: set, and its value starts with 1.
inline bool switch_on(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr && v[0] == '1';
}

// Google Benchmark over what has been registered, with the command line's options.
inline int run_registered(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

} // namespace serix_bench

#endif
