// The host entry under allocation failure and on every error path, with its storage tracked.
//
// This executable is linked with malloc, calloc, realloc and free wrapped (ld --wrap), so every
// allocation made by the host entry and the engine (both compiled into it) passes through the
// functions below: they count the allocations of a call, can refuse the k-th, and keep the set
// of blocks still live. For each k the call must end with a host error, and after every call,
// successful or not, no block of the call may be left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "oxwin_host.h"
#include "serix_batch.h"
#include "serix_pfq.h"

extern "C" {
void *__real_malloc(std::size_t);
void *__real_calloc(std::size_t, std::size_t);
void *__real_realloc(void *, std::size_t);
void __real_free(void *);
}

namespace {

// Tracking is on only during a call. The set's own nodes come from operator new, and where the
// C++ runtime is linked into the executable (the static runtimes of the Windows build) operator
// new and delete call the wrapped malloc and free themselves. So while a wrapper updates the set
// (`inside`), the allocator calls it makes pass straight through: not counted, not refused, not
// tracked. Without this, insert -> operator new -> malloc -> insert recurses until the stack
// overflows.
bool armed = false, inside = false;
int seen = 0, refuse = 0;
std::unordered_set<void *> *live = nullptr;

bool admit() { return ++seen != refuse; }
void *track(void *p) {
  if (p == nullptr) return p;
  inside = true;
  live->insert(p);
  inside = false;
  return p;
}
void untrack(void *p) {
  if (live == nullptr || p == nullptr) return;
  inside = true;
  live->erase(p);
  inside = false;
}

} // namespace

// Visible to the linker's wrapping even though the build hides symbols by default.
#define WRAPPER __attribute__((visibility("default")))

extern "C" {
WRAPPER void *__wrap_malloc(std::size_t n) {
  if (!armed || inside) return __real_malloc(n);
  return admit() ? track(__real_malloc(n)) : nullptr;
}
WRAPPER void *__wrap_calloc(std::size_t n, std::size_t s) {
  if (!armed || inside) return __real_calloc(n, s);
  return admit() ? track(__real_calloc(n, s)) : nullptr;
}
WRAPPER void *__wrap_realloc(void *p, std::size_t n) {
  if (!armed || inside) return __real_realloc(p, n);
  if (!admit()) return nullptr;
  void *q = __real_realloc(p, n);
  if (q != nullptr) untrack(p);
  return track(q);
}
WRAPPER void __wrap_free(void *p) {
  if (!inside) untrack(p);
  __real_free(p);
}
}

namespace {

// Host values of one call, released at the end of the test.
struct Arguments {
  std::vector<OxVALUE> pv;
  Arguments() = default;
  Arguments(const Arguments &) = delete;
  Arguments(Arguments &&other) noexcept : pv(std::move(other.pv)) { other.pv.clear(); }
  ~Arguments() {
    for (OxVALUE &v : pv) OxHostFreeValue(&v);
  }
  Arguments &matrix(int r, int c, std::vector<double> values) {
    OxVALUE v{};
    EXPECT_EQ(OxHostMakeMatrix(&v, r, c, values.empty() ? nullptr : values.data()), 1);
    pv.push_back(v);
    return *this;
  }
  Arguments &integer(int i) { pv.push_back(OxHostMakeInt(i)); return *this; }
  Arguments &real(double d) { pv.push_back(OxHostMakeDouble(d)); return *this; }
  Arguments &text(const char *t) {
    OxVALUE v{};
    EXPECT_EQ(OxHostMakeString(&v, t), 1);
    pv.push_back(v);
    return *this;
  }
};

struct Outcome {
  bool returned;
  std::string error;
  int allocations;
  std::size_t left_live;
  int result_rows;
};

// One call of `entry` through the host with tracking on, allocation `k` refused (0: none).
Outcome call(Arguments &a, int k, OxFUNCTION entry = serix_batch, const char *name = "serix_batch") {
  std::unordered_set<void *> blocks;
  live = &blocks;
  seen = 0;
  refuse = k;
  OxVALUE rtn{};
  char error[512] = "";
  armed = true;
  const int r = OxHostCall(entry, name, &rtn, a.pv.data(),
                           static_cast<int>(a.pv.size()), error, sizeof error);
  armed = false;
  Outcome o{r == 1, error, seen, blocks.size(), rtn.type == OX_MATRIX ? rtn.t.mval.r : -1};
  live = nullptr;
  OxHostFreeValue(&rtn);
  return o;
}

Arguments six_arguments(int max, int rows) {
  Arguments a;
  std::vector<double> y;
  for (int i = 0; i < rows; ++i) y.insert(y.end(), {0.5 + i, 1.0, 0.25 * i});
  a.integer(max).real(2.0).matrix(1, 1, {1.5}).matrix(1, 1, {3.0}).matrix(1, 3, {0.5, 0.3, 0.1})
      .matrix(rows, 3, y);
  return a;
}

TEST(HostAllocationFailure, EveryRefusedAllocationEndsInAnErrorAndLeavesNothing) {
  for (const int rows : {4, 1}) {
    Arguments a = six_arguments(8, rows);
    const Outcome whole = call(a, 0);
    ASSERT_TRUE(whole.returned) << whole.error;
    ASSERT_EQ(whole.left_live, 0u);
    ASSERT_GT(whole.allocations, 0);
    for (int k = 1; k <= whole.allocations; ++k) {
      const Outcome o = call(a, k);
      EXPECT_FALSE(o.returned) << "allocation " << k << " of " << whole.allocations;
      EXPECT_EQ(o.error.rfind("serix_batch: ", 0), 0u) << o.error;
      EXPECT_EQ(o.left_live, 0u) << "allocation " << k << " refused";
    }
    const Outcome again = call(a, 0);
    EXPECT_TRUE(again.returned);
    EXPECT_EQ(again.result_rows, rows);
  }
}

// The same for the extended entry, with its tolerance: its plan and entries are released on
// every path too. The plan is made with a non-throwing new, which the C++ runtime implements by
// catching the exception of the throwing one; where the runtime is linked in statically, the
// first exception of a thread allocates the runtime's own lasting state with the wrapped
// malloc. One exception before tracking starts leaves that state in place, so that only the
// storage of the calls is counted.
TEST(HostAllocationFailure, ExtendedEntryLeavesNothingWhateverAllocationIsRefused) {
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc &) {
  }
  for (const int rows : {4, 1}) {
    Arguments a = six_arguments(8, rows);
    a.real(1e-12);
    const Outcome whole = call(a, 0, serix_batch_extended, "serix_batch_extended");
    ASSERT_TRUE(whole.returned) << whole.error;
    ASSERT_EQ(whole.left_live, 0u);
    ASSERT_GT(whole.allocations, 0);
    for (int k = 1; k <= whole.allocations; ++k) {
      const Outcome o = call(a, k, serix_batch_extended, "serix_batch_extended");
      EXPECT_FALSE(o.returned) << "allocation " << k << " of " << whole.allocations;
      EXPECT_EQ(o.error.rfind("serix_batch_extended: ", 0), 0u) << o.error;
      EXPECT_EQ(o.left_live, 0u) << "allocation " << k << " refused";
    }
    EXPECT_EQ(call(a, 0, serix_batch_extended, "serix_batch_extended").result_rows, rows);
  }
}

// The function of one argument by each method: the series (a ceiling) and the integration along
// the ray (no ceiling, "holonomic"), every refused allocation an error that leaves nothing.
TEST(HostAllocationFailure, PfqLeavesNothingByEitherMethod) {
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc &) {
  }
  struct Form {
    int max;
    const char *method;
  };
  for (const Form f : {Form{8, "series"}, Form{2147483645, "holonomic"}}) {
    Arguments a;
    a.integer(f.max).real(2.0).matrix(1, 1, {1.5}).matrix(1, 1, {4.0})
        .matrix(2, 3, {6.0, 4.0, 3.0, 0.5, 0.3, 0.1}).real(1e-8).integer(0).text(f.method);
    const Outcome whole = call(a, 0, serix_pfq_ox, "serix_pfq");
    ASSERT_TRUE(whole.returned) << f.method << ": " << whole.error;
    ASSERT_EQ(whole.left_live, 0u) << f.method;
    ASSERT_GT(whole.allocations, 0) << f.method;
    for (int k = 1; k <= whole.allocations; ++k) {
      const Outcome o = call(a, k, serix_pfq_ox, "serix_pfq");
      EXPECT_FALSE(o.returned) << f.method << ": allocation " << k << " of " << whole.allocations;
      EXPECT_EQ(o.error.rfind("serix_pfq: ", 0), 0u) << o.error;
      EXPECT_EQ(o.left_live, 0u) << f.method << ": allocation " << k << " refused";
    }
    EXPECT_EQ(call(a, 0, serix_pfq_ox, "serix_pfq").result_rows, 2) << f.method;
  }
}

// Errors found before, during and after the engine's work: each ends the call with a message
// and leaves no storage of the call behind.
struct ErrorCase {
  const char *name;
  Arguments (*make)();
  const char *message_part;
};

// A failing case is shown by its name.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class HostErrorPath : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(HostErrorPath, EndsWithAMessageAndLeavesNothing) {
  Arguments a = GetParam().make();
  const Outcome o = call(a, 0);
  EXPECT_FALSE(o.returned);
  EXPECT_NE(o.error.find(GetParam().message_part), std::string::npos) << o.error;
  EXPECT_EQ(o.left_live, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostErrorPath,
    ::testing::Values(
        ErrorCase{"failed_type_check",
                  [] { Arguments a = six_arguments(8, 2); OxHostFreeValue(&a.pv[4]); a.pv[4] = OxHostMakeDouble(0.5); return a; },
                  "expected a matrix"},
        ErrorCase{"fractional_max",
                  [] { Arguments a = six_arguments(8, 2); a.pv[0] = OxHostMakeDouble(2.5); return a; },
                  "expected an int"},
        ErrorCase{"too_few_arguments",
                  [] { Arguments a = six_arguments(8, 2); OxHostFreeValue(&a.pv[5]); a.pv.pop_back(); OxHostFreeValue(&a.pv[4]); a.pv.pop_back(); return a; },
                  "arguments given"},
        ErrorCase{"y_shorter_than_x",
                  [] { Arguments a; a.integer(4).real(1.0).matrix(1, 1, {1.0}).matrix(1, 2, {0.5, 0.5}).matrix(2, 1, {1.0, 2.0}); return a; },
                  "at least as many values as x"},
        ErrorCase{"negative_max_refused_by_the_engine",
                  [] { return six_arguments(-1, 2); }, "MAX"},
        ErrorCase{"engine_null_for_storage",
                  [] { Arguments a; a.integer(1000000).real(1.0).matrix(1, 1, {2.0}).matrix(1, 4, {0.5, 0.5, 0.5, 0.5}).matrix(1, 4, {1, 1, 1, 1}); return a; },
                  "working storage"}),
    [](const auto &info) { return std::string(info.param.name); });

// A host that cannot give the result's storage: an error, and the engine's result released.
TEST(HostAllocationFailure, RefusedResultStorageLeavesNothing) {
  Arguments a = six_arguments(6, 3);
  OxHostSetStorageLimit(8);
  const Outcome o = call(a, 0);
  OxHostSetStorageLimit(0);
  EXPECT_FALSE(o.returned);
  EXPECT_NE(o.error.find("result"), std::string::npos) << o.error;
  EXPECT_EQ(o.left_live, 0u);
}

} // namespace
