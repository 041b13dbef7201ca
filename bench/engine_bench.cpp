// Benchmarks of the fast engine against the reference engine, measured side by side.
//
//   Fast/MAX/n/rows           serix (the fast engine) on one batch
//   Reference/MAX/n/rows      the reference engine on the same batch (where it finishes soon)
//   ReferencePerRow/...       the reference engine called once per row (SERIX_BENCH_SLOW=1)
//   Streaming/MAX/n           only the per-row table updates of the workload, one row at a time
//   Shared/MAX/n              a call with no rows: traversal, plan and the tables of x
//   TraversalOnly/MAX/n       the traversal with a visitor that records nothing (the floor of
//                             PlanBuild)
//   PlanBuild/MAX/n           recording the plan; PlanBuildPruned/MAX/n the same where zero
//                             coefficients prune the series (alpha 2, p = (1.5), q = (3))
//   XSideCost/MAX/n           the tables of x replayed through a recorded plan (every call's share)
//   Lanes/MAX/n/lanes         the fast engine with a forced number of rows per block
//   Threads/MAX/n/rows/t      the plan interface on t threads
//   ThreadScaling/MAX/n/rows/t  Threads with a pure-compute control on t threads timed in the
//                             same run; counters speedup and control_speedup over one thread
//   Trust/MAX/n/rows/mode     the plan interface, one thread: mode 0 evaluate, 1 evaluate_checked
//                             (the same values and the range flags), 2 evaluate_extended, 3
//                             evaluate_extended with tol = 1e-12 (registered side by side)
//   PassB/MAX/n/rows          the extended evaluation's second pass alone, for every row
//   PeakMemory/MAX/n/rows     peak resident memory of a child process making one call
//   Ways/MAX/n/rows/way       fast_degree_sums by one way: 0 the whole-call plan, 1 streamed
//                             in one group, 2 streamed in groups of at most 64 MiB, 3 streamed
//                             one block per group (the traversal re-run for every block)
//   DeadSteps/MAX/n/rows      alpha 2, p = (1.5), q = (3): every partition of 4 or more parts
//                             has coefficient 0; counters: the dropped share of strips
//   KernelRate/MAX/n          the plan's blocks over 2048 rows; counters ns_per_update (one
//                             strip update of 4 lanes: 2 multiplies and 1 add), peak_pairs_per_ns
//                             (independent AVX2 multiply+add pairs, no fused multiply-add,
//                             measured in the same run) and update_vs_peak, the update's time in
//                             units of 2 multiplies at that rate (1.0: the multiply-port limit)
//   StripBound/KiB            the strip update loop alone over random sources in a table of KiB
//                             (16: L1, 256: L2, 1696: a 30/5 block), best iteration; counters
//                             as KernelRate's: what the machine gives the loop itself
//   HostEntry/MAX/n/rows      the host entry serix_batch through the host (host_bench.cpp)
//
// Time per row is the counter "per_row" (seconds). Inputs are generated once, with a fixed
// seed, before timing. SERIX_BENCH_TINY=1 registers only tiny sizes (for CI).
#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "detail/run/degree_sums.h"
#include "detail/range/extended.h"
#include "detail/run/fast_engine.h"
#include "detail/series/partition_directory.h"
#include "detail/plan/plan.h"
#include "detail/series/traversal.h"
#include "detail/memory/storage_limit.h"
#include "detail/plan/x_side.h"
#include <serix/serix.h>
#include <serix/serix_plan.hpp>

namespace {

using srx::detail::Request;

// One workload: alpha = 2, p = (1.3), q = (2.7) (no coefficient vanishes), x and rows in
// [0.3, 1.5).
struct Workload {
  int max, n;
  double maxd, alpha = 2.0, p = 1.3, q = 2.7;
  std::vector<double> x;
  std::vector<std::vector<double>> rows;
  std::vector<const double *> ptrs;
  const double *prhs[6];
  int num[6];

  Workload(const Workload &) = delete;
  Workload(int max_, int n_, std::size_t nrows, double p_ = 1.3, double q_ = 2.7)
      : max(max_), n(n_), maxd(max_), p(p_), q(q_) {
    std::mt19937_64 gen(20240611);
    std::uniform_real_distribution<double> u(0.3, 1.5);
    for (int k = 0; k < n; ++k) x.push_back(u(gen));
    rows.assign(nrows, std::vector<double>(static_cast<std::size_t>(n)));
    for (auto &r : rows)
      for (double &v : r) v = u(gen);
    for (auto &r : rows) ptrs.push_back(r.data());
    prhs[0] = &maxd;
    prhs[1] = &alpha;
    prhs[2] = &p;
    prhs[3] = &q;
    prhs[4] = x.data();
    prhs[5] = nullptr;
    num[0] = num[1] = num[2] = num[3] = 1;
    num[4] = n;
    num[5] = 0;
  }
  Request request() const {
    return srx::detail::make_request(max, alpha, {&p, 1}, {&q, 1}, x.data(), n, ptrs.data(),
                                     ptrs.size());
  }
  int nrows() const { return static_cast<int>(ptrs.size()); }
};

const Workload &workload(int max, int n, std::size_t nrows, double p = 1.3, double q = 2.7) {
  // Held by pointer: the parameter block points into the workload, which must not move.
  static std::map<std::tuple<int, int, std::size_t, double, double>, std::unique_ptr<Workload>>
      cache;
  auto &slot = cache[std::make_tuple(max, n, nrows, p, q)];
  if (!slot) slot = std::make_unique<Workload>(max, n, nrows, p, q);
  return *slot;
}

void per_row(benchmark::State &state, double rows) {
  state.counters["per_row"] =
      benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate |
                                   benchmark::Counter::kInvert);
}

// One serix call on all of w's rows per iteration, and the time per row.
void time_serix_calls(benchmark::State &state, const Workload &w) {
  for (auto _ : state) {
    double *res = serix(6, w.ptrs.data(), w.prhs, w.num, w.nrows());
    if (res == nullptr) state.SkipWithError("serix failed");
    benchmark::DoNotOptimize(res);
    std::free(res);
  }
  per_row(state, w.nrows());
}

void Fast(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<std::size_t>(state.range(2)));
  time_serix_calls(state, w);
}

void Reference(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<std::size_t>(state.range(2)));
  const Request r = w.request();
  std::vector<double> coef(w.rows.size() * (static_cast<std::size_t>(w.max) + 1));
  for (auto _ : state) {
    if (srx::detail::reference_degree_sums(r, coef.data()) != srx::detail::Status::ok)
      state.SkipWithError("reference failed");
    benchmark::DoNotOptimize(coef.data());
    benchmark::ClobberMemory();
  }
  per_row(state, w.nrows());
}

void ReferencePerRow(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<std::size_t>(state.range(2)));
  std::vector<double> coef(static_cast<std::size_t>(w.max) + 1);
  for (auto _ : state) {
    for (const double *row : w.ptrs) {
      Request r = w.request();
      r.rows = &row;
      r.nrows = 1;
      if (srx::detail::reference_degree_sums(r, coef.data()) != srx::detail::Status::ok)
        state.SkipWithError("reference failed");
      benchmark::DoNotOptimize(coef.data());
    }
  }
  per_row(state, w.nrows());
}

// The fast engine called once per row (batch amortisation).
void FastPerRow(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<std::size_t>(state.range(2)));
  for (auto _ : state) {
    for (const double *row : w.ptrs) {
      double *res = serix(6, &row, w.prhs, w.num, 1);
      benchmark::DoNotOptimize(res);
      std::free(res);
    }
  }
  per_row(state, w.nrows());
}

// Only the per-row table updates of the workload (first column, strips, empty strip), on one
// row's tables at a time, in the ordinary row layout: the floor for any engine that performs
// these operations row by row.
void Streaming(benchmark::State &state) {
  const int max = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const Workload &wl = workload(max, n, 64);
  srx::detail::Plan plan;
  const Request r = wl.request();
  if (plan.build(r) != srx::detail::Status::ok) state.SkipWithError("plan failed");
  const std::size_t un = static_cast<std::size_t>(n);
  const std::size_t stride = static_cast<std::size_t>(max) + 2;
  // The plan's compact table layout (plan.h), one row's tables.
  std::vector<double> S(plan.entries() + 1), pw((un + 1) * stride), prod(un + 1);
  const srx::detail::StripRecord &strips = plan.strips();
  const double *beta = strips.beta.data();
  std::size_t row = 0;
  for (auto _ : state) {
    const double *v = wl.ptrs[row++ % wl.ptrs.size()];
    std::fill(S.begin(), S.end(), 0.0);
    prod[1] = v[0];
    for (std::size_t m = 2; m <= un; ++m) prod[m] = v[m - 1] * prod[m - 1];
    for (std::size_t m = 1; m <= un; ++m) {
      pw[stride * m + 1] = 1.0;
      for (std::size_t e = 2; e < stride; ++e) pw[stride * m + e] = v[m - 1] * pw[stride * m + e - 1];
      S[plan.empty_entry() + m - 1] = 1.0;
    }
    std::size_t t = 0;
    for (std::size_t k = 0; k < plan.steps().size(); ++k) {
      const srx::detail::PlanStep &s = plan.steps()[k];
      const std::size_t h = static_cast<std::size_t>(s.h);
      if (h == un) continue;
      double *d = S.data() + s.dst;
      d[0] = (prod[h] * s.factor) * S[static_cast<std::size_t>(s.src)];
      for (std::int32_t j = 0; j < s.nstrips; ++j, ++t)
        for (std::size_t m = h + 1; m <= un; ++m)
          d[m - h] = ((S[strips.src(t) + m - 1 - h] * beta[t]) * pw[stride * m + strips.slm(t)]) +
                     d[m - h];
      for (std::size_t m = h; m < un; ++m) d[m + 1 - h] = d[m - h] + d[m + 1 - h];
    }
    benchmark::DoNotOptimize(S.data());
    benchmark::ClobberMemory();
  }
  per_row(state, 1.0);
}

void Shared(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
  for (auto _ : state) {
    double *res = serix(6, nullptr, w.prhs, w.num, 0);
    benchmark::DoNotOptimize(res);
    std::free(res);
  }
}

// Recording the plan alone: what re-running the traversal for every block would cost per block.
// Counter plan_MB: the storage the plan holds.
// PlanBuildPruned: the same with alpha 2, p = (1.5), q = (3), where zero coefficients prune
// the traversal and dead steps are dropped.
void PlanBuild(benchmark::State &state, double p, double q) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0, p, q);
  const Request r = w.request();
  double bytes = 0;
  for (auto _ : state) {
    srx::detail::Plan plan;
    benchmark::DoNotOptimize(plan.build(r));
    bytes = static_cast<double>(plan.bytes());
  }
  state.counters["plan_MB"] = bytes / 1e6;
}

// The traversal alone with a visitor that only folds what it is handed into a checksum: the
// floor under recording a plan (the traversal's own arithmetic and look-ups).
struct FoldingVisitor {
  std::uint64_t sum = 0;
  double values = 0;
  void formed(const int *, int, int, int w) noexcept { sum += static_cast<std::uint64_t>(w); }
  void first_column(int, int, int nmu, double f) noexcept { sum += static_cast<std::uint64_t>(nmu); values += f; }
  void strip(int, int, int nmu, double beta, int slm) noexcept {
    sum += static_cast<std::uint64_t>(nmu) ^ static_cast<std::uint64_t>(slm);
    values += beta;
  }
  void empty_strip(int, int) noexcept {}
  void shorter_term(int, int sl, double z) noexcept { sum += static_cast<std::uint64_t>(sl); values += z; }
  void restart_chain() noexcept {}
  void full_length_term(int nmu, double tsq, int, double z) noexcept {
    sum += static_cast<std::uint64_t>(nmu);
    values += tsq + z;
  }
};

void TraversalOnly(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
  const Request r = w.request();
  int size = 0;
  if (!srx::detail::directory_size(r.max, r.n, size)) state.SkipWithError("too large");
  for (auto _ : state) {
    srx::detail::Traversal t;
    if (!t.prepare(r, size)) state.SkipWithError("no storage");
    FoldingVisitor v;
    t.run(v);
    benchmark::DoNotOptimize(v.sum);
    benchmark::DoNotOptimize(v.values);
  }
}

// The tables of x replayed through a recorded plan: the part of a call's shared work that
// every evaluation repeats (the plan is recorded once per SeriesPlan).
void XSideCost(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
  srx::detail::Plan plan;
  if (plan.build(w.request()) != srx::detail::Status::ok) state.SkipWithError("plan failed");
  for (auto _ : state) {
    srx::detail::XSide xs;
    benchmark::DoNotOptimize(xs.compute(plan, w.x.data()));
  }
}

void Lanes(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<std::size_t>(state.range(3)));
  const Request r = w.request();
  std::vector<double> coef(w.rows.size() * (static_cast<std::size_t>(w.max) + 1));
  srx::detail::FastOptions o;
  o.block_rows = static_cast<std::size_t>(state.range(2));
  for (auto _ : state) {
    benchmark::DoNotOptimize(srx::detail::fast_degree_sums(r, coef.data(), o));
    benchmark::ClobberMemory();
  }
  per_row(state, w.nrows());
}

void Threads(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<std::size_t>(state.range(2)));
  srx::SeriesPlan plan;
  if (plan.build(w.max, w.alpha, &w.p, 1, &w.q, 1, w.n) != srx::Status::ok)
    state.SkipWithError("plan failed");
  std::vector<double> out(w.rows.size());
  const int threads = static_cast<int>(state.range(3));
  for (auto _ : state) {
    if (plan.evaluate(w.x.data(), w.ptrs.data(), w.ptrs.size(), out.data(), threads) !=
        srx::Status::ok)
      state.SkipWithError("evaluate failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_row(state, w.nrows());
}

void Ways(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<std::size_t>(state.range(2)));
  const Request r = w.request();
  std::vector<double> coef(w.rows.size() * (static_cast<std::size_t>(w.max) + 1));
  const srx::detail::MemoryBudget budget(std::size_t{64} << 20);
  srx::detail::FastOptions o;
  switch (state.range(3)) {
  case 0: o.way = srx::detail::Way::plan; break;
  case 1: o.way = srx::detail::Way::streamed; break;
  case 2: o.way = srx::detail::Way::streamed; o.budget = &budget; break;
  default: o.way = srx::detail::Way::streamed; o.group_blocks = 1; break;
  }
  for (auto _ : state) {
    if (srx::detail::fast_degree_sums(r, coef.data(), o) != srx::detail::Status::ok)
      state.SkipWithError("evaluation failed");
    benchmark::ClobberMemory();
  }
  per_row(state, w.nrows());
}

// 4-lane strip updates of one row: every strip of a shorter step updates its n - h columns.
double strip_updates_per_row(const srx::detail::Plan &plan) {
  double u = 0;
  for (std::size_t k = 0; k < plan.steps().size(); ++k) {
    const auto &s = plan.steps()[k];
    if (s.h < plan.n()) u += static_cast<double>(s.nstrips) * (plan.n() - s.h);
  }
  return u / 4.0;
}

// Mul+add pairs of 4 lanes per nanosecond: twelve independent chains (a multiply and an add
// of 3 cycles each, on two ports each: twelve in flight keep all four busy; with a and b that is
// 14 of the 16 registers, so nothing spills), no fused multiply-add.
constexpr int peak_chains = 12;

__attribute__((target("avx2"), noinline)) double mul_add_pairs(std::size_t rounds) {
  __m256d v[peak_chains];
  const __m256d a = _mm256_set1_pd(0.999999), b = _mm256_set1_pd(1e-7);
  for (int i = 0; i < peak_chains; ++i) v[i] = _mm256_set1_pd(1.0 + i);
  for (std::size_t r = 0; r < rounds; ++r)
#pragma GCC unroll 12
    for (int i = 0; i < peak_chains; ++i) v[i] = _mm256_add_pd(_mm256_mul_pd(v[i], a), b);
  __m256d sum = v[0];
  for (int i = 1; i < peak_chains; ++i) sum = _mm256_add_pd(sum, v[i]);
  double out[4];
  _mm256_storeu_pd(out, sum);
  return out[0];
}

// The same fixed amount of independent mul+add work on each of `threads` threads at once; wall
// time in nanoseconds. Where the machine gives every thread a core of its own this time does
// not depend on the thread count.
double control_ns(int threads, std::size_t rounds) {
  std::vector<std::thread> pool;
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 1; k < threads; ++k)
    pool.emplace_back([rounds] { benchmark::DoNotOptimize(mul_add_pairs(rounds)); });
  benchmark::DoNotOptimize(mul_add_pairs(rounds));
  for (auto &t : pool) t.join();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// Best-of-iterations times of ThreadScaling by thread count, to state each count's speedup over
// the single-thread run registered before it.
std::map<std::tuple<int, int, int>, std::pair<double, double>> &scaling_bests() {
  static std::map<std::tuple<int, int, int>, std::pair<double, double>> bests;
  return bests;
}

// The plan interface on t threads with a pure-compute control timed between its iterations
// (same thread count, about the evaluation's duration). Counters: eval_ms and control_ms (best
// of the iterations), speedup (one thread's best evaluation over this one's) and
// control_speedup (t times one thread's control over this one's: t when the machine has t free
// cores). The evaluation's scaling is ours to mend only where the control's is full.
void ThreadScaling(benchmark::State &state) {
  const int max = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const Workload &w = workload(max, n, static_cast<std::size_t>(state.range(2)));
  const int threads = static_cast<int>(state.range(3));
  srx::SeriesPlan plan;
  if (plan.build(w.max, w.alpha, &w.p, 1, &w.q, 1, w.n) != srx::Status::ok)
    state.SkipWithError("plan failed");
  std::vector<double> out(w.rows.size());
  const std::size_t rounds = std::size_t{1} << 22; // ~30 ms of one core's mul+add issue
  double eval = 1e300, control = 1e300;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (plan.evaluate(w.x.data(), w.ptrs.data(), w.ptrs.size(), out.data(), threads) !=
        srx::Status::ok)
      state.SkipWithError("evaluate failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    eval = std::min(eval, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    for (int k = 0; k < 3; ++k) control = std::min(control, control_ns(threads, rounds));
    state.ResumeTiming();
  }
  auto &bests = scaling_bests();
  const auto key = std::tuple{max, n, static_cast<int>(state.range(2))};
  if (threads == 1) bests[key] = {eval, control};
  state.counters["eval_ms"] = eval / 1e6;
  state.counters["control_ms"] = control / 1e6;
  if (auto it = bests.find(key); it != bests.end()) {
    state.counters["speedup"] = it->second.first / eval;
    state.counters["control_speedup"] = threads * it->second.second / control;
  }
  per_row(state, w.nrows());
}

// The pair rate measured once per run, for KernelRate.
double measured_pairs_per_ns() {
  static const double rate = [] {
    // The best of many short runs: on a shared machine most runs lose time to other jobs.
    const std::size_t rounds = 1 << 16;
    double best = 0;
    for (int k = 0; k < 200; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(mul_add_pairs(rounds));
      const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
      best = std::max(best, peak_chains * static_cast<double>(rounds) / ns);
    }
    return best;
  }();
  return rate;
}

void KernelRate(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 2048);
  const Request r = w.request();
  srx::detail::Plan plan;
  srx::detail::XSide xs;
  srx::detail::BlockEvaluator ev;
  if (plan.build(r) != srx::detail::Status::ok || xs.compute(plan, r.x) != srx::detail::Status::ok ||
      ev.prepare(plan, xs, static_cast<std::size_t>(state.range(2)), srx::detail::Isa::automatic,
                 w.ptrs.size()) != srx::detail::Status::ok) {
    state.SkipWithError("plan failed");
    return;
  }
  std::vector<double> coef(w.rows.size() * (static_cast<std::size_t>(w.max) + 1));
  // Only the blocks are timed: the plan and the tables of x are made once, before.
  double ns = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ev.evaluate(w.ptrs.data(), 0, w.ptrs.size(), coef.data(), nullptr);
    benchmark::ClobberMemory();
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  const double updates = strip_updates_per_row(plan) * static_cast<double>(w.nrows()) *
                         static_cast<double>(state.iterations());
  const double per_update = ns / updates, peak = measured_pairs_per_ns();
  state.counters["lanes"] = static_cast<double>(ev.lanes());
  state.counters["ns_per_update"] = per_update;
  state.counters["peak_pairs_per_ns"] = peak;
  state.counters["update_vs_peak"] = per_update * peak / 2.0;
}

// The strip update loop alone, as the block kernel runs it for a row of one column in a block
// of 32 lanes (8 vectors a strip), over strips whose sources are drawn at random from a table
// of `table_kib` KiB and whose power rows from 31: the rate the machine gives this loop when the
// sources stay in L1, in L2, or come from beyond it. Counters as KernelRate's.
__attribute__((target("avx2"), noinline)) void strip_loop(const double *table, const double *power,
                                                         const std::uint32_t *src,
                                                         const std::uint32_t *slm,
                                                         const double *beta, std::size_t strips,
                                                         std::size_t per_step, double *row) {
  constexpr int C = 8;
  constexpr std::size_t B = 32;
  for (std::size_t s0 = 0; s0 + per_step <= strips; s0 += per_step) {
    __m256d v[C];
#pragma GCC unroll 8
    for (int i = 0; i < C; ++i) v[i] = _mm256_load_pd(row + 4 * i);
    for (std::size_t k = s0; k < s0 + per_step; ++k) {
      const __m256d b = _mm256_broadcast_sd(beta + k);
      const double *sp = table + src[k] * B, *pp = power + slm[k] * B;
#pragma GCC unroll 8
      for (int i = 0; i < C; ++i)
        v[i] = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_load_pd(sp + 4 * i), b),
                                           _mm256_load_pd(pp + 4 * i)),
                             v[i]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < C; ++i) _mm256_store_pd(row + 4 * i, v[i]);
  }
}

void StripBound(benchmark::State &state) {
  constexpr std::size_t B = 32, per_step = 116, strips = per_step * 4096;
  const std::size_t entries = static_cast<std::size_t>(state.range(0)) * 1024 / (B * 8);
  struct Freed {
    void operator()(double *p) const { std::free(p); }
  };
  std::unique_ptr<double, Freed> table(static_cast<double *>(std::aligned_alloc(64, entries * B * 8)));
  std::unique_ptr<double, Freed> power(static_cast<double *>(std::aligned_alloc(64, 31 * B * 8)));
  std::fill(table.get(), table.get() + entries * B, 1e-3);
  std::fill(power.get(), power.get() + 31 * B, 0.5);
  std::vector<std::uint32_t> src(strips), slm(strips);
  std::vector<double> beta(strips, 0.75);
  std::mt19937 gen(7);
  for (std::size_t k = 0; k < strips; ++k) {
    src[k] = static_cast<std::uint32_t>(gen() % entries);
    slm[k] = static_cast<std::uint32_t>(gen() % 31);
  }
  alignas(64) double row[32] = {};
  double best = 1e300;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    strip_loop(table.get(), power.get(), src.data(), slm.data(), beta.data(), strips, per_step, row);
    benchmark::ClobberMemory();
    best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
  }
  benchmark::DoNotOptimize(row[0]);
  const double per_update = best / (static_cast<double>(strips) * 8.0), peak = measured_pairs_per_ns();
  state.counters["ns_per_update"] = per_update;
  state.counters["peak_pairs_per_ns"] = peak;
  state.counters["update_vs_peak"] = per_update * peak / 2.0;
}

// The workload whose coefficients vanish from 4 parts on, through serix.
void DeadSteps(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<std::size_t>(state.range(2)), 1.5, 3.0);
  time_serix_calls(state, w);
  srx::detail::Plan plan;
  const Request r = w.request();
  if (plan.build(r) == srx::detail::Status::ok) {
    state.counters["dropped_strips"] =
        static_cast<double>(plan.dropped_strips()) /
        static_cast<double>(plan.dropped_strips() + plan.strip_count());
    state.counters["dropped_steps"] = static_cast<double>(plan.dropped_steps());
  }
}

void Trust(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<std::size_t>(state.range(2)));
  srx::SeriesPlan plan;
  if (plan.build(w.max, w.alpha, &w.p, 1, &w.q, 1, w.n) != srx::Status::ok)
    state.SkipWithError("plan failed");
  const std::size_t nrows = w.ptrs.size();
  std::vector<double> out(nrows);
  std::vector<std::uint8_t> flags(nrows);
  std::vector<srx::ExtendedValue> ext(nrows);
  srx::ExtendedOptions o;
  const int mode = static_cast<int>(state.range(3));
  if (mode == 3) o.tol = 1e-12;
  for (auto _ : state) {
    bool ok = true;
    switch (mode) {
    case 0:
      ok = plan.evaluate(w.x.data(), w.ptrs.data(), nrows, out.data()) == srx::Status::ok;
      break;
    case 1:
      ok = plan.evaluate_checked(w.x.data(), w.ptrs.data(), nrows, out.data(), flags.data()) ==
           srx::Status::ok;
      break;
    default:
      ok = plan.evaluate_extended(w.x.data(), w.ptrs.data(), nrows, ext.data(), o) ==
           srx::Status::ok;
      break;
    }
    if (!ok) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(ext.data());
    benchmark::ClobberMemory();
  }
  per_row(state, w.nrows());
}

void PassB(benchmark::State &state) {
  const Workload &w = workload(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<std::size_t>(state.range(2)));
  const Request r = w.request();
  const auto c = srx::detail::make_extended_context(r, srx::ExtendedOptions{}, 0, 0);
  std::vector<std::size_t> index(w.ptrs.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
  std::vector<srx::ExtendedValue> ext(w.ptrs.size());
  for (auto _ : state) {
    if (srx::detail::pass_b_rows(c, index.data(), index.size(), ext.data(), 1) !=
        srx::detail::Status::ok)
      state.SkipWithError("pass B failed");
    benchmark::DoNotOptimize(ext.data());
    benchmark::ClobberMemory();
  }
  per_row(state, w.nrows());
}

// Peak resident set of a child process that generates the inputs and makes one call, inputs
// and result included; reported in MiB as the counter "peak_MiB". range(3): 1 for the
// reference engine.
void PeakMemory(benchmark::State &state) {
  const int max = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const std::size_t nrows = static_cast<std::size_t>(state.range(2));
  const bool reference = state.range(3) != 0;
  double peak = 0.0;
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      Workload w(max, n, nrows);
      if (reference) {
        std::vector<double> coef(nrows * (static_cast<std::size_t>(max) + 1));
        const Request r = w.request();
        _exit(srx::detail::reference_degree_sums(r, coef.data()) == srx::detail::Status::ok ? 0 : 1);
      }
      double *res = serix(6, w.ptrs.data(), w.prhs, w.num, w.nrows());
      _exit(res != nullptr ? 0 : 1);
    }
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("child failed");
    peak = static_cast<double>(use.ru_maxrss) / 1024.0;
  }
  state.counters["peak_MiB"] = peak;
}

// Work of one row of the reference per (MAX, n): the table updates, for choosing what runs.
double updates_per_row(int max, int n) {
  const Workload &w = workload(max, n, 0);
  srx::detail::Plan plan;
  const Request r = w.request();
  if (plan.build(r) != srx::detail::Status::ok) return 1e30;
  double u = 0;
  for (std::size_t k = 0; k < plan.steps().size(); ++k) {
    const auto &s = plan.steps()[k];
    if (s.h < n) u += 1.0 + static_cast<double>(s.nstrips + 1) * (n - s.h);
  }
  return u;
}

using serix_bench::switch_on;

void register_all() {
  using benchmark::RegisterBenchmark;
  const bool tiny = switch_on("SERIX_BENCH_TINY"), slow = switch_on("SERIX_BENCH_SLOW");
  auto ms = benchmark::kMillisecond;
  if (tiny) {
    RegisterBenchmark("Fast", Fast)->Args({10, 3, 100})->Unit(ms)->Iterations(1);
    RegisterBenchmark("Reference", Reference)->Args({10, 3, 100})->Unit(ms)->Iterations(1);
    RegisterBenchmark("Streaming", Streaming)->Args({10, 3})->Iterations(1);
    RegisterBenchmark("Threads", Threads)->Args({10, 3, 100, 2})->Unit(ms)->Iterations(1);
    for (int t : {1, 2})
      RegisterBenchmark("ThreadScaling", ThreadScaling)->Args({10, 3, 100, t})->Unit(ms)->Iterations(2);
    RegisterBenchmark("PeakMemory", PeakMemory)->Args({10, 3, 100, 0})->Iterations(1);
    for (int mode : {0, 1, 2, 3})
      RegisterBenchmark("Trust", Trust)->Args({10, 3, 100, mode})->Unit(ms)->Iterations(1);
    RegisterBenchmark("PassB", PassB)->Args({10, 3, 10})->Unit(ms)->Iterations(1);
    return;
  }
  for (int max : {10, 20, 30, 40})
    for (int n : {2, 3, 5, 8}) {
      const double u = updates_per_row(max, n);
      RegisterBenchmark("Shared", Shared)->Args({max, n})->Unit(ms);
      RegisterBenchmark("Streaming", Streaming)->Args({max, n})->Unit(benchmark::kMicrosecond);
      for (int rows : {1, 100, 10000}) {
        // Fast engine up to ~1 minute, reference up to ~10 s per call.
        if (u * rows < 1e11)
          RegisterBenchmark("Fast", Fast)->Args({max, n, rows})->Unit(ms)->MinTime(0.5);
        if (u * rows < 1e9 || (slow && max == 30 && n == 5 && rows == 10000)) {
          auto *b = RegisterBenchmark("Reference", Reference)->Args({max, n, rows})->Unit(ms);
          if (u * rows > 1e8) b->Iterations(1); else b->MinTime(0.5);
        }
      }
    }
  for (auto [max, n] : {std::pair{30, 5}, std::pair{30, 8}, std::pair{40, 8}}) {
    RegisterBenchmark("PlanBuild", PlanBuild, 1.3, 2.7)->Args({max, n})->Unit(ms);
    RegisterBenchmark("PlanBuildPruned", PlanBuild, 1.5, 3.0)->Args({max, n})->Unit(ms);
  }
  for (auto [max, n] : {std::pair{30, 5}, std::pair{40, 5}, std::pair{30, 8}, std::pair{40, 8}})
    RegisterBenchmark("TraversalOnly", TraversalOnly)->Args({max, n})->Unit(ms);
  for (auto [max, n] : {std::pair{30, 5}, std::pair{30, 8}, std::pair{40, 8}})
    RegisterBenchmark("XSideCost", XSideCost)->Args({max, n})->Unit(ms);
  for (int lanes : {4, 8, 16, 32, 64, 128}) {
    RegisterBenchmark("Lanes", Lanes)->Args({30, 5, lanes, 2048})->Unit(ms);
    RegisterBenchmark("Lanes", Lanes)->Args({20, 8, lanes, 2048})->Unit(ms);
    RegisterBenchmark("Lanes", Lanes)->Args({10, 3, lanes, 2048})->Unit(ms);
  }
  RegisterBenchmark("FastPerRow", FastPerRow)->Args({30, 5, 1000})->Unit(ms)->Iterations(1);
  RegisterBenchmark("Fast", Fast)->Args({30, 5, 1000})->Unit(ms);
  if (slow) RegisterBenchmark("ReferencePerRow", ReferencePerRow)->Args({30, 5, 10000})->Unit(ms)->Iterations(1);
  for (int t : {1, 2, 4, 8, 15})
    RegisterBenchmark("Threads", Threads)->Args({30, 5, 10000, t})->Unit(ms)->UseRealTime();
  // Small calls on several threads: a thread pays only when it gets enough rows.
  for (auto [max, n, rows] : {std::tuple{10, 3, 100}, std::tuple{10, 3, 1000}, std::tuple{10, 3, 10000},
                              std::tuple{30, 5, 32}, std::tuple{30, 5, 100}, std::tuple{30, 5, 300}})
    for (int t : {1, 2, 4, 8})
      RegisterBenchmark("Threads", Threads)->Args({max, n, rows, t})->Unit(ms)->UseRealTime();
  for (int t : {1, 2, 4, 8})
    RegisterBenchmark("ThreadScaling", ThreadScaling)->Args({30, 5, 10000, t})->Unit(ms)->UseRealTime()->Iterations(7);
  for (int way : {0, 1, 2, 3}) {
    RegisterBenchmark("Ways", Ways)->Args({30, 5, 100, way})->Unit(ms);
    RegisterBenchmark("Ways", Ways)->Args({30, 5, 2048, way})->Unit(ms);
    RegisterBenchmark("Ways", Ways)->Args({40, 8, 100, way})->Unit(ms)->Iterations(1);
  }
  for (int lanes : {0, 8, 16, 32}) {
    RegisterBenchmark("KernelRate", KernelRate)->Args({30, 5, lanes})->Unit(ms);
    RegisterBenchmark("KernelRate", KernelRate)->Args({20, 8, lanes})->Unit(ms);
  }
  for (int kib : {16, 256, 1696, 8192})
    RegisterBenchmark("StripBound", StripBound)->Args({kib})->Unit(ms);
  RegisterBenchmark("DeadSteps", DeadSteps)->Args({30, 5, 10000})->Unit(ms);
  RegisterBenchmark("DeadSteps", DeadSteps)->Args({20, 8, 10000})->Unit(ms);
  for (auto [max, n] : {std::pair{30, 5}, std::pair{10, 3}, std::pair{40, 8}}) {
    for (int mode : {0, 1, 2, 3})
      RegisterBenchmark("Trust", Trust)->Args({max, n, 10000, mode})->Unit(ms)->MinTime(1.0);
    RegisterBenchmark("PassB", PassB)->Args({max, n, 100})->Unit(ms)->Iterations(1);
  }
  RegisterBenchmark("PeakMemory", PeakMemory)->Args({30, 6, 100000, 0})->Iterations(1)->Unit(ms);
  RegisterBenchmark("PeakMemory", PeakMemory)->Args({70, 6, 1, 0})->Iterations(1)->Unit(ms);
  RegisterBenchmark("PeakMemory", PeakMemory)->Args({110, 5, 1, 0})->Iterations(1)->Unit(ms);
  RegisterBenchmark("PeakMemory", PeakMemory)->Args({30, 5, 10000, 0})->Iterations(1)->Unit(ms);
  RegisterBenchmark("PeakMemory", PeakMemory)->Args({40, 8, 100, 0})->Iterations(1)->Unit(ms);
  RegisterBenchmark("PeakMemory", PeakMemory)->Args({30, 5, 1000, 1})->Iterations(1)->Unit(ms);
}

} // namespace

void register_host_benchmarks(bool tiny); // host_bench.cpp

int main(int argc, char **argv) {
  register_all();
  register_host_benchmarks(switch_on("SERIX_BENCH_TINY"));
  return serix_bench::run_registered(argc, argv);
}
