// The plan interface: one plan, many x and rows, any number of threads, always the bits of
// the reference engine (accumulators) and of serix (values).
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>

#include <bit>

#include "detail/memory/buffer.h"
#include "detail/range/extended.h"
#include "detail/memory/storage_limit.h"
#include "detail/plan/series_sizes.h"
#include "detail/range/cancellation.h"
#include "differential.h"
#include "heap_peak.h"
#include <serix/serix.h>
#include <serix/serix_plan.hpp>

namespace srx::test {
namespace {

SeriesPlan plan_for(const Case &c) {
  SeriesPlan plan;
  EXPECT_EQ(plan.build(c.max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                       static_cast<int>(c.q.size()), static_cast<int>(c.x.size())),
            Status::ok);
  return plan;
}

std::vector<double> serix_values(const Case &c, const Rows &rows) {
  bool ok = false;
  std::vector<double> out = call_serix(serix, ParameterBlock(c.max, c.alpha, c.p, c.q, c.x), rows, &ok);
  EXPECT_TRUE(ok) << c.name;
  return out;
}

bool same_double(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool same_extended(const ExtendedValue &a, const ExtendedValue &b) {
  return same_double(a.value, b.value) && same_double(a.log_abs, b.log_abs) &&
         same_double(a.sign, b.sign) && same_double(a.error, b.error) && a.degree == b.degree &&
         a.converged == b.converged;
}

// A plan's degree sums, values, checked values with their flags and extended values on
// `threads` threads, for row counts around the split points of the threads and blocks (rows
// drawn with seed count * seed), are the reference's bits: every entry goes the same way.
void expect_reference_bits(const SeriesPlan &plan, const Case &c, int threads, unsigned seed,
                           const std::string &label) {
  const std::size_t stride = static_cast<std::size_t>(c.max) + 1;
  for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{130}}) {
    const Rows rows = rows_for(c, count, static_cast<unsigned>(count) * seed);
    const std::string what = label + " rows " + std::to_string(count);
    RequestOf q(c, rows);
    std::vector<double> coef(count * stride), values(count), checked(count);
    std::vector<std::uint8_t> flags(count, 0xff), ref_flags(count);
    ASSERT_EQ(plan.degree_sums(c.x.data(), q.ptrs.data(), count, coef.data(), threads), Status::ok);
    ASSERT_EQ(plan.evaluate(c.x.data(), q.ptrs.data(), count, values.data(), threads), Status::ok);
    ASSERT_EQ(plan.evaluate_checked(c.x.data(), q.ptrs.data(), count, checked.data(), flags.data(),
                                    threads),
              Status::ok);
    const std::vector<double> reference = exported_accumulators(c, rows);
    EXPECT_TRUE(same_bits(reference, coef, stride)) << what;
    EXPECT_TRUE(same_bits(serix_values(c, rows), values, 1)) << what;
    EXPECT_TRUE(same_bits(values, checked, 1)) << what;
    std::vector<double> ref_coef(reference.size());
    ASSERT_EQ(detail::reference_checked_degree_sums(q.r, ref_coef.data(), ref_flags.data()),
              detail::Status::ok);
    ASSERT_EQ(detail::reference_flag_cancellation(q.r, ref_flags.data()), detail::Status::ok);
    // A row of NaN input has no value and no range flag.
    for (std::size_t i = 0; i < count; ++i)
      if (nan_input_row(c, rows[i])) ref_flags[i] = 0;
    EXPECT_EQ(flags, ref_flags) << what;

    ExtendedOptions o;
    o.threads = threads;
    std::vector<ExtendedValue> ext(count), ref_ext(count);
    ASSERT_EQ(plan.evaluate_extended(c.x.data(), q.ptrs.data(), count, ext.data(), o), Status::ok);
    ASSERT_EQ(detail::reference_extended(q.r, o, ref_ext.data()), detail::Status::ok);
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_TRUE(same_extended(ext[i], ref_ext[i])) << what << " extended row " << i;
  }
}

// What a call allocates in all, through each entry of the plan.
std::atomic<std::size_t> allocated{0};
bool count_allocation(std::size_t bytes) noexcept {
  allocated += bytes;
  return true;
}

struct StorageCase {
  int max, n;
  std::size_t rows;
  int threads;
};

enum class Entry { evaluate, degree_sums, evaluate_checked, evaluate_extended };

Status call_entry(const SeriesPlan &plan, Entry e, const double *x, const double *const *rows,
                  std::size_t nrows, int threads) {
  const std::size_t stride = static_cast<std::size_t>(plan.max_degree()) + 1;
  std::vector<double> values(nrows + 1), coef((nrows + 1) * stride);
  std::vector<std::uint8_t> flags(nrows + 1);
  std::vector<ExtendedValue> ext(nrows + 1);
  ExtendedOptions o;
  o.threads = threads;
  allocated = 0;
  detail::set_allocation_gate(count_allocation);
  Status st = Status::ok;
  switch (e) {
  case Entry::evaluate: st = plan.evaluate(x, rows, nrows, values.data(), threads); break;
  case Entry::degree_sums: st = plan.degree_sums(x, rows, nrows, coef.data(), threads); break;
  case Entry::evaluate_checked:
    st = plan.evaluate_checked(x, rows, nrows, values.data(), flags.data(), threads);
    break;
  case Entry::evaluate_extended: st = plan.evaluate_extended(x, rows, nrows, ext.data(), o); break;
  }
  detail::set_allocation_gate(nullptr);
  return st;
}

class PlanInterface : public ::testing::TestWithParam<int> {};

// Row counts around the split points of the threads and blocks.
TEST_P(PlanInterface, ThreadsGiveTheReferenceBits) {
  const int threads = GetParam();
  for (const Case &c : differential_cases()) {
    const SeriesPlan plan = plan_for(c);
    expect_reference_bits(plan, c, threads, 31u, c.name);
  }
}

// Plans that record nothing (asked not to, and also within a budget so small that the
// traversal is re-run for groups of a few blocks). Their calls give the same bits.
TEST_P(PlanInterface, UnrecordedPlansGiveTheReferenceBits) {
  const int threads = GetParam();
  for (const Case &c : differential_cases()) {
    const int n = static_cast<int>(c.x.size());
    std::size_t smallest = 0;
    ASSERT_EQ(SeriesPlan::smallest_bytes(c.max, n, smallest), Status::ok);
    struct Built {
      const char *name;
      PlanOptions options;
    };
    for (const Built &b :
         {Built{"unrecorded", {0, 0, threads, false}},
          Built{"tight_budget", {2 * smallest * static_cast<std::size_t>(threads), 0, threads, false}}}) {
      SeriesPlan plan;
      ASSERT_EQ(plan.build(c.max, c.alpha, c.p.data(), static_cast<int>(c.p.size()), c.q.data(),
                           static_cast<int>(c.q.size()), n, b.options),
                Status::ok)
          << c.name << " " << b.name;
      EXPECT_FALSE(plan.recorded()) << c.name << " " << b.name;
      expect_reference_bits(plan, c, threads, 17u, c.name + " " + b.name);
    }
  }
}

// A budget below the least any call needs refuses the plan; at that figure it is built.
TEST(PlanBudget, RefusedOnlyBelowTheSmallestWay) {
  const double p = 1.5, q = 3.0;
  std::size_t smallest = 0;
  ASSERT_EQ(SeriesPlan::smallest_bytes(20, 5, smallest), Status::ok);
  SeriesPlan plan;
  EXPECT_EQ(plan.build(20, 2.0, &p, 1, &q, 1, 5, {smallest - 1, 0, 1, true}), Status::too_large);
  ASSERT_EQ(plan.build(20, 2.0, &p, 1, &q, 1, 5, {smallest, 0, 1, true}), Status::ok);
  EXPECT_FALSE(plan.recorded());
  EXPECT_EQ(plan.memory_budget(), smallest);
  const Rows rows = random_rows(40, 5, 3);
  std::vector<const double *> ptrs;
  for (const Row &r : rows) ptrs.push_back(r.data());
  const Row x = {0.5, 0.4, 0.3, 0.2, 0.1};
  std::vector<double> values(rows.size());
  ASSERT_EQ(plan.evaluate(x.data(), ptrs.data(), rows.size(), values.data(), 4), Status::ok);
  const Case c{"budget", 20, 2.0, {p}, {q}, x, {}};
  EXPECT_TRUE(same_bits(serix_values(c, rows), values, 1));
}

// Recording keeps the budget too: the build holds its record beside the traversal's storage,
// and a record that grows is reallocated (for a moment the old block and the new one), so a
// budget a little above what the record reaches by doubling once held 22 % more than it gave
// (40/5, two rows, 12 MiB: 15.4 MB). Budgets around each series' unlimited record, on one
// thread and on several, with few rows and many, the record's size counted beforehand (it is
// then reserved where it fits) or not (as beyond the counting walk: it grows as it is
// written); what the plan then gives is the bits of the plan built without a limit.
TEST(PlanBudget, RecordingKeepsTheBudget) {
  if (!heap_peak_measurable()) GTEST_SKIP() << "the allocator keeps no count of the heap in use";
  struct Series {
    int max, n;
  };
  const Series series[] = {{40, 5}, {30, 6}, {60, 3}};
  const double fractions[] = {0.3, 0.55, 0.8, 1.0, 1.2, 1.6, 2.5};
  struct Uncounted {
    ~Uncounted() { detail::set_walked_numbers(0); }
  } restore;
  for (const Series &z : series) {
    const Case c{"Build", z.max, 2.0, {1.3}, {2.7}, Row(static_cast<std::size_t>(z.n), 0.3), {}};
    const SeriesPlan whole = plan_for(c);
    ASSERT_TRUE(whole.recorded());
    std::size_t smallest = 0;
    ASSERT_EQ(SeriesPlan::smallest_bytes(z.max, z.n, smallest), Status::ok);
    const Rows rows = random_rows(7, c.x.size(), 5);
    RequestOf q(c, rows);
    std::vector<double> expected(rows.size()), got(rows.size());
    ASSERT_EQ(whole.evaluate(c.x.data(), q.ptrs.data(), rows.size(), expected.data()), Status::ok);
    for (const bool counted : {true, false}) {
      detail::set_walked_numbers(counted ? 0 : -1);
      for (const double f : fractions) {
        const auto share = static_cast<std::size_t>(f * static_cast<double>(whole.bytes()));
        const std::size_t budget = std::max(smallest, share);
        for (const std::size_t nrows : {std::size_t{2}, std::size_t{100}}) {
          for (const int threads : {1, 4}) {
            const std::string what =
                "max " + std::to_string(z.max) + ", n " + std::to_string(z.n) + ", budget " +
                std::to_string(budget) + ", " + std::to_string(nrows) + " rows, " +
                std::to_string(threads) + " threads" + (counted ? "" : ", not counted");
            SeriesPlan plan;
            Status st = Status::ok;
            const std::size_t held = peak_of(
                [&] {
                  return plan.build(c.max, c.alpha, c.p.data(), 1, c.q.data(), 1, z.n,
                                    PlanOptions{budget, nrows, threads, true});
                },
                st);
            ASSERT_EQ(st, Status::ok) << what;
            EXPECT_LE(held, budget) << what;
            ASSERT_EQ(plan.evaluate(c.x.data(), q.ptrs.data(), rows.size(), got.data(), threads),
                      Status::ok)
                << what;
            EXPECT_TRUE(same_bits(expected, got, 1)) << what;
          }
        }
      }
    }
  }
}

// Every entry keeps the plan's budget, recorded plan or not: what a call allocates in all stays
// within it, whatever the threads. (Before, the checked and extended entries of a plan that
// recorded nothing gave all rows to the reference engine at once, whose tables grow with the
// rows: 100 rows at MAX 40, n 8 took one allocation of 318 MiB under a budget of 100 MiB.)
struct BudgetCase {
  int max, n;
  std::size_t rows;
  int threads;
  std::size_t budget;
};

TEST(PlanBudget, EveryEntryKeepsTheBudget) {
  const BudgetCase cases[] = {{30, 5, 1000, 4, std::size_t{16} << 20},
                              {30, 5, 300, 1, std::size_t{6} << 20},
                              {20, 6, 300, 3, std::size_t{4} << 20},
                              {40, 1, 65, 64, std::size_t{1} << 20},
                              {12, 3, 2, 1, std::size_t{1} << 16}};
  const char *entry_name[] = {"evaluate", "degree_sums", "evaluate_checked", "evaluate_extended"};
  for (const BudgetCase &k : cases) {
    const Case c{"Budget", k.max, 2.0, {1.3}, {2.7}, Row(static_cast<std::size_t>(k.n), 0.3), {}};
    const Rows rows = random_rows(k.rows, c.x.size(), 9);
    RequestOf q(c, rows);
    for (const bool record : {true, false}) {
      SeriesPlan plan;
      PlanOptions options{k.budget, k.rows, k.threads, record};
      ASSERT_EQ(plan.build(c.max, c.alpha, c.p.data(), 1, c.q.data(), 1, k.n, options), Status::ok);
      for (const Entry e : {Entry::evaluate, Entry::degree_sums, Entry::evaluate_checked,
                            Entry::evaluate_extended}) {
        ASSERT_EQ(call_entry(plan, e, c.x.data(), q.ptrs.data(), k.rows, k.threads), Status::ok);
        EXPECT_LE(allocated.load() + plan.bytes(), k.budget)
            << entry_name[static_cast<int>(e)] << (plan.recorded() ? ", recorded" : ", not recorded")
            << ", max " << k.max << ", n " << k.n << ", " << k.rows << " rows, " << k.threads
            << " threads";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, PlanInterface, ::testing::Values(1, 2, 3, 8, 64),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::to_string(i.param) + "Threads";
                         });

// One plan serves different x: each evaluation equals a fresh call with that x.
TEST(PlanInterfaceReuse, OnePlanServesManyX) {
  Case c{"Reuse", 10, 1.5, {0.7}, {2.1}, {1.1, 0.9, 1.7}, {}};
  const SeriesPlan plan = plan_for(c);
  const Rows rows = random_rows(20, 3, 5);
  RequestOf q(c, rows);
  for (const Row &x : random_rows(4, 3, 6)) {
    c.x = x;
    std::vector<double> values(rows.size());
    ASSERT_EQ(plan.evaluate(x.data(), q.ptrs.data(), rows.size(), values.data(), 2), Status::ok);
    EXPECT_TRUE(same_bits(serix_values(c, rows), values, 1));
  }
}

TEST(PlanInterfaceReuse, RefusesArgumentsOutsideItsBounds) {
  SeriesPlan plan;
  const double p = 1.0, inf = std::numeric_limits<double>::infinity();
  struct Bad {
    int max;
    double alpha;
    const double *p;
    int np, n;
  };
  const Bad bad[] = {{-1, 1.0, nullptr, 0, 2},
                     {max_degree_limit + 1, 1.0, nullptr, 0, 2},
                     {5, 1.0, nullptr, 0, 0},
                     {5, 1.0, nullptr, 1, 2},
                     {5, 1.0, &p, -1, 2},
                     {5, std::numeric_limits<double>::quiet_NaN(), &p, 1, 2},
                     {5, inf, &p, 1, 2},
                     {5, -inf, &p, 1, 2}};
  for (const Bad &b : bad) {
    EXPECT_EQ(plan.build(b.max, b.alpha, b.p, b.np, nullptr, 0, b.n), Status::bad_argument)
        << "max " << b.max << ", alpha " << b.alpha << ", np " << b.np << ", n " << b.n;
    EXPECT_FALSE(plan.ready());
  }
  double out = 0;
  const double x[2] = {1, 2};
  EXPECT_EQ(plan.evaluate(x, nullptr, 0, &out), Status::bad_argument);
  // A finite alpha of any sign is part of the series' domain.
  for (const double alpha : {1.0, -0.5, 0.0})
    EXPECT_EQ(plan.build(5, alpha, &p, 1, nullptr, 0, 2), Status::ok) << alpha;
  EXPECT_EQ(plan.evaluate(x, nullptr, 0, &out), Status::ok);
  EXPECT_EQ(plan.evaluate(nullptr, nullptr, 0, &out), Status::bad_argument);
  EXPECT_EQ(plan.evaluate(x, nullptr, 0, nullptr), Status::bad_argument);
  const double *null_row = nullptr;
  EXPECT_EQ(plan.evaluate(x, &null_row, 1, &out), Status::bad_argument);
  SeriesPlan moved = std::move(plan);
  EXPECT_TRUE(moved.ready());
  EXPECT_FALSE(plan.ready());
}

// The figure a front end reports before a call (working_bytes) is what the call allocates,
// up to less than the plan's own size, whatever the rows and threads, through every entry and
// whether the plan was recorded or not: never too small to refuse a call that cannot be had,
// and (for a recorded plan) not loose by more than the tables of x of each share.
// What a call of a plan that records nothing holds besides its way's storage: the partition
// directory's small counting tables and the call's bookkeeping.
constexpr std::size_t unrecorded_slack = 4096;

TEST(PlanInterfaceStorage, CallAllocatesWhatItsFigureSays) {
  const StorageCase cases[] = {{12, 3, 0, 1},   {12, 3, 1, 1},    {12, 3, 2, 4},
                               {12, 3, 7, 3},   {20, 4, 130, 8},  {30, 5, 1000, 15},
                               {40, 1, 65, 64}, {8, 6, 300, 2},  {20, 4, 130, 1}};
  const char *entry_name[] = {"evaluate", "degree_sums", "evaluate_checked", "evaluate_extended"};
  for (const StorageCase &k : cases) {
    const Case c{"Storage", k.max, 2.0, {1.5}, {3.0}, Row(static_cast<std::size_t>(k.n), 0.3), {}};
    const Rows rows = random_rows(k.rows, c.x.size(), 3);
    RequestOf q(c, rows);
    std::size_t figure = 0;
    ASSERT_EQ(SeriesPlan::working_bytes(k.max, k.n, k.rows, k.threads, figure), Status::ok);
    for (const bool record : {true, false}) {
      SeriesPlan plan;
      PlanOptions options;
      options.record = record;
      ASSERT_EQ(plan.build(c.max, c.alpha, c.p.data(), 1, c.q.data(), 1, k.n, options), Status::ok);
      for (const Entry e : {Entry::evaluate, Entry::degree_sums, Entry::evaluate_checked,
                            Entry::evaluate_extended}) {
        ASSERT_EQ(call_entry(plan, e, c.x.data(), q.ptrs.data(), k.rows, k.threads), Status::ok);
        const std::string what = std::string(entry_name[static_cast<int>(e)]) +
                                 (record ? ", recorded" : ", not recorded") + ", max " +
                                 std::to_string(k.max) + ", n " + std::to_string(k.n) + ", " +
                                 std::to_string(k.rows) + " rows, " + std::to_string(k.threads) +
                                 " threads";
        // The figure is that of a call replaying a recorded plan; the range checks add one
        // value per lane. A plan that records nothing streams its rows, within its budget
        // (PlanBudget.EveryEntryKeepsTheBudget).
        if (record && e != Entry::evaluate_extended) {
          EXPECT_LE(allocated.load(), figure + plan.bytes()) << what;
          EXPECT_LE(figure, 2 * allocated.load()) << what;
        }
        // The plan's own figure: the same for a recorded plan; for one that records nothing,
        // that of the way its calls take (the stream's workers, the reference engine's
        // tables), never below what a values or degree-sums call holds.
        std::size_t own = 0;
        ASSERT_EQ(plan.call_bytes(k.rows, k.threads, own), Status::ok) << what;
        if (record) {
          EXPECT_EQ(own, figure) << what;
        } else if ((e == Entry::evaluate || e == Entry::degree_sums) && heap_peak_measurable()) {
          // A series whose look-ups the compact layout cannot place is streamed again in the
          // full layout: what the call holds at once is the larger of the two.
          std::vector<double> sums((k.rows + 1) * (static_cast<std::size_t>(k.max) + 1));
          Status st = Status::ok;
          const std::size_t held = peak_of(
              [&] {
                return e == Entry::evaluate
                           ? plan.evaluate(c.x.data(), q.ptrs.data(), k.rows, sums.data(), k.threads)
                           : plan.degree_sums(c.x.data(), q.ptrs.data(), k.rows, sums.data(),
                                              k.threads);
              },
              st);
          ASSERT_EQ(st, Status::ok) << what;
          EXPECT_LE(held, own + unrecorded_slack) << what;
          // (Threads that start after others have finished hold their storage at other
          // times: the figure counts every thread's, the peak may be less.)
          if (k.threads == 1) {
            EXPECT_LE(own, 2 * held + unrecorded_slack) << what;
          }
        }
      }
    }
  }
}

// The figure of a plan that records nothing, on several threads under a budget that bounds
// how many workers stream at once (and, where record is asked, one too small for the
// record): never below what a values or degree-sums call holds at once. (Measured: 1.00 to
// 1.04 times the peak, 1.30 at n = 1 where the bookkeeping is most of it.)
TEST(PlanInterfaceStorage, FigureCoversEveryThreadUnderABudget) {
  if (!heap_peak_measurable()) GTEST_SKIP() << "the allocator keeps no count of the heap in use";
  const BudgetCase cases[] = {{30, 5, 1000, 4, std::size_t{16} << 20},
                              {30, 5, 300, 3, std::size_t{6} << 20},
                              {20, 6, 300, 3, std::size_t{4} << 20},
                              {40, 5, 200, 8, std::size_t{24} << 20},
                              {40, 5, 200, 4, std::size_t{8} << 20},
                              {25, 6, 500, 6, std::size_t{10} << 20},
                              {40, 1, 65, 64, std::size_t{1} << 20},
                              {20, 4, 130, 8, std::size_t{1} << 20}};
  for (const BudgetCase &k : cases) {
    const Case c{"Budgeted", k.max, 2.0, {1.5}, {3.0}, Row(static_cast<std::size_t>(k.n), 0.3), {}};
    const Rows rows = random_rows(k.rows, c.x.size(), 3);
    RequestOf q(c, rows);
    std::vector<double> sums((k.rows + 1) * (static_cast<std::size_t>(k.max) + 1));
    for (const bool record : {false, true}) {
      SeriesPlan plan;
      ASSERT_EQ(plan.build(c.max, c.alpha, c.p.data(), 1, c.q.data(), 1, k.n,
                           PlanOptions{k.budget, k.rows, k.threads, record}),
                Status::ok);
      if (plan.recorded()) continue;
      std::size_t own = 0;
      ASSERT_EQ(plan.call_bytes(k.rows, k.threads, own), Status::ok);
      for (const bool values : {true, false}) {
        const std::string what = std::string(values ? "evaluate" : "degree_sums") + ", max " +
                                 std::to_string(k.max) + ", n " + std::to_string(k.n) + ", " +
                                 std::to_string(k.rows) + " rows, " + std::to_string(k.threads) +
                                 " threads, budget " + std::to_string(k.budget);
        Status st = Status::ok;
        const std::size_t held = peak_of(
            [&] {
              return values ? plan.evaluate(c.x.data(), q.ptrs.data(), k.rows, sums.data(), k.threads)
                            : plan.degree_sums(c.x.data(), q.ptrs.data(), k.rows, sums.data(),
                                               k.threads);
            },
            st);
        ASSERT_EQ(st, Status::ok) << what;
        EXPECT_LE(held, own + unrecorded_slack) << what;
        EXPECT_LE(own, k.budget) << what;
      }
    }
  }
}

// Another worker costs its start and a block storage of its own, so a call too small to repay
// that runs as on one thread whatever number it is given: its figure and what it allocates
// are those of one thread, and its bits too. A call with work enough for every thread still
// gets a share for each.
TEST(PlanInterfaceStorage, WorkersFollowTheWorkNotTheThreadsAsked) {
  const Case c{"Workers", 10, 2.0, {1.3}, {2.7}, {0.3, 0.6, 0.9}, {}};
  const SeriesPlan plan = plan_for(c);
  const Rows rows = random_rows(100, c.x.size(), 5);
  RequestOf q(c, rows);
  std::size_t figure[2] = {0, 0}, used[2] = {0, 0};
  std::vector<double> values[2];
  const int threads[2] = {1, 8};
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(SeriesPlan::working_bytes(c.max, 3, rows.size(), threads[k], figure[k]), Status::ok);
    values[k].assign(rows.size(), 0.0);
    allocated = 0;
    detail::set_allocation_gate(count_allocation);
    const Status st = plan.evaluate(c.x.data(), q.ptrs.data(), rows.size(), values[k].data(), threads[k]);
    detail::set_allocation_gate(nullptr);
    ASSERT_EQ(st, Status::ok);
    used[k] = allocated.load();
  }
  EXPECT_EQ(figure[1], figure[0]);
  EXPECT_EQ(used[1], used[0]);
  EXPECT_EQ(bits(values[1]), bits(values[0]));

  std::size_t large_one = 0, large_eight = 0;
  ASSERT_EQ(SeriesPlan::working_bytes(30, 5, 1000, 1, large_one), Status::ok);
  ASSERT_EQ(SeriesPlan::working_bytes(30, 5, 1000, 8, large_eight), Status::ok);
  EXPECT_GE(large_eight, 4 * large_one);
}

TEST(PlanInterfaceStorage, FigureOverflowsWhereTheDirectoryCannotBeNumbered) {
  std::size_t bytes = 0;
  EXPECT_EQ(SeriesPlan::working_bytes(100000, 3, 1, 1, bytes), Status::too_large);
  EXPECT_EQ(SeriesPlan::working_bytes(-1, 3, 1, 1, bytes), Status::bad_argument);
  EXPECT_EQ(SeriesPlan::working_bytes(5, 0, 1, 1, bytes), Status::bad_argument);
}

// A plan whose record would exceed the machine's working-storage cap is refused, not recorded
// until the process is killed; under the cap the same plan is built.
TEST(PlanInterfaceStorage, RecordIsHeldToTheStorageCap) {
  const Case c{"Cap", 30, 2.0, {1.5}, {3.0}, {0.1, 0.2, 0.3, 0.4, 0.5}, {}};
  const SeriesPlan full = plan_for(c);
  ASSERT_GT(full.bytes(), 0u);
  SeriesPlan plan;
  detail::set_working_storage_cap(full.bytes() / 2);
  const Status capped = plan.build(c.max, c.alpha, c.p.data(), 1, c.q.data(), 1, 5);
  detail::set_working_storage_cap(0);
  EXPECT_EQ(capped, Status::too_large);
  EXPECT_FALSE(plan.ready());
  EXPECT_EQ(plan.build(c.max, c.alpha, c.p.data(), 1, c.q.data(), 1, 5), Status::ok);
}

} // namespace
} // namespace srx::test
