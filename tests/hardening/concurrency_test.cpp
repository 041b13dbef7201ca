// Calls from many threads at once: each of 16 threads evaluates its own input repeatedly, through
// the engine serix and through the host entry serix_batch of the loaded module, while the others
// run; every result must equal, bit for bit, the same call made alone. Built with
// ThreadSanitizer (preset tsan), this also shows that calls share no mutable state.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "oxwin_host.h"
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
  in.series.max = 6 + t % 7;
  in.series.alpha = 0.5 + 0.25 * t;
  in.series.p = t % 3 == 0 ? Row{} : Row{1.5 + t};
  in.series.q = Row{2.0 + 0.5 * t};
  for (int m = 0; m < n; ++m) in.series.x.push_back(0.1 * (m + 1) + 0.01 * t);
  // 1 to 40 rows: single rows and batches of several blocks both run concurrently.
  for (int i = 0; i < 1 + (t % 4) * 13; ++i) {
    Row r;
    for (int m = 0; m < n; ++m) r.push_back(0.3 * (i + 1) - 0.05 * m + 0.02 * t);
    in.rows.push_back(r);
  }
  return in;
}

// The host arguments of an input (6 arguments; 5 when there is no p), made by the host library.
struct HostCall {
  std::vector<OxVALUE> pv;
  explicit HostCall(const Input &in) {
    pv.push_back(OxHostMakeInt(static_cast<int>(in.series.max)));
    pv.push_back(OxHostMakeDouble(in.series.alpha));
    if (!in.series.p.empty()) pv.push_back(row_matrix(in.series.p));
    pv.push_back(row_matrix(in.series.q));
    pv.push_back(row_matrix(in.series.x));
    std::vector<double> y;
    for (const Row &r : in.rows) y.insert(y.end(), r.begin(), r.end());
    OxVALUE m{};
    EXPECT_EQ(OxHostMakeMatrix(&m, static_cast<int>(in.rows.size()),
                               static_cast<int>(in.series.x.size()), y.data()), 1);
    pv.push_back(m);
  }
  HostCall(const HostCall &) = delete;
  ~HostCall() {
    for (OxVALUE &v : pv) OxHostFreeValue(&v);
  }
  static OxVALUE row_matrix(const Row &r) {
    OxVALUE m{};
    EXPECT_EQ(OxHostMakeMatrix(&m, 1, static_cast<int>(r.size()), r.data()), 1);
    return m;
  }

  // The result column as bits, or nothing when the call ended with an error.
  std::vector<unsigned long long> run(OxFUNCTION f) {
    OxVALUE rtn{};
    std::vector<double> out;
    if (OxHostCall(f, "serix_batch", &rtn, pv.data(), static_cast<int>(pv.size()), nullptr, 0) == 1 &&
        rtn.type == OX_MATRIX && rtn.t.mval.c == 1)
      for (int i = 0; i < rtn.t.mval.r; ++i) out.push_back(rtn.t.mval.data[i][0]);
    OxHostFreeValue(&rtn);
    return bits(out);
  }
};

TEST(Concurrency, SixteenThreadsGiveTheSingleThreadedBits) {
  char error[256] = "";
  OxHostModule *module = OxHostLoadModule(SERIX_BATCH_MODULE, error, sizeof error);
  ASSERT_NE(module, nullptr) << error;
  const OxFUNCTION entry = OxHostFindFunction(module, "serix_batch");
  ASSERT_NE(entry, nullptr);

  std::vector<Input> inputs;
  std::vector<std::vector<unsigned long long>> alone;
  for (int t = 0; t < threads; ++t) {
    inputs.push_back(input(t));
    bool ok = false;
    alone.push_back(bits(evaluate(inputs[t].series, inputs[t].rows, &ok)));
    ASSERT_TRUE(ok) << "input " << t;
  }

  std::vector<std::unique_ptr<HostCall>> host_calls;
  for (int t = 0; t < threads; ++t) {
    host_calls.push_back(std::make_unique<HostCall>(inputs[t]));
    ASSERT_EQ(host_calls[t]->run(entry), alone[t]) << "input " << t << " through the host";
  }

  std::vector<std::vector<std::vector<unsigned long long>>> got(threads), got_host(threads);
  std::latch start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      start.arrive_and_wait(); // all threads call at once
      for (int k = 0; k < repeats; ++k) {
        got[t].push_back(bits(evaluate(inputs[t].series, inputs[t].rows)));
        got_host[t].push_back(host_calls[t]->run(entry));
      }
    });
  for (auto &th : pool) th.join();
  host_calls.clear();
  OxHostCloseModule(module);

  for (int t = 0; t < threads; ++t)
    for (int k = 0; k < repeats; ++k) {
      EXPECT_EQ(got[t][k], alone[t]) << "thread " << t << ", engine call " << k;
      EXPECT_EQ(got_host[t][k], alone[t]) << "thread " << t << ", host call " << k;
    }
}

} // namespace
} // namespace srx::test
