// The texts and checks every front end shares: a fault here shows in all of them at once.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <serix/serix_frontend.hpp>

namespace {

using namespace srx::frontend;

// Amounts are rounded to three significant digits and trailing zeros are dropped, so 1536 bytes
// print as 1.5 KiB and 10.26 KiB as 10.3 KiB. Plain bytes are the exception: 1023 keeps its four
// digits, because moving up a unit would leave less than one. Negative and NaN amounts both come
// out as 0 B.
TEST(FormatBytes, ThreeDigitsInTheLargestUnitThatLeavesAtLeastOne) {
  struct Case {
    double bytes;
    const char *text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1 KiB"},
      {1536, "1.5 KiB"},
      {10.26 * 1024, "10.3 KiB"},
      {999.4 * 1024, "999 KiB"},
      // Three digits would print 1024 KiB: that is 1 MiB.
      {1023.9 * 1024, "1 MiB"},
      // An amount that a fixed unit would show as "0.00636 GiB".
      {0.00636 * 1073741824.0, "6.51 MiB"},
      {136.0 * 1073741824.0, "136 GiB"},
      {1.02 * 1099511627776.0, "1.02 TiB"},
      {-5, "0 B"},
      {std::nan(""), "0 B"},
  };
  for (const Case &c : cases) EXPECT_EQ(format_bytes(c.bytes), c.text) << c.bytes;
}

TEST(CheckedArithmetic, RefusesWhatDoesNotFitAndLeavesTheResultAlone) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  // The 7 is a marker: both refused calls below must leave it untouched, which shows that a
  // wrapped result is never written to the output.
  std::size_t out = 7;
  // The largest std::size_t is 2^k - 1, so most / 2 + 1 is 2^(k-1) and doubling it gives 2^k,
  // exactly one more than fits.
  EXPECT_FALSE(checked_mul(most / 2 + 1, 2, out));
  EXPECT_FALSE(checked_add(most, 1, out));
  EXPECT_EQ(out, 7u);
  // The other side of the boundary: the largest product and sum that still fit must be accepted,
  // so a check that refuses too early fails here.
  EXPECT_TRUE(checked_mul(most / 3, 3, out));
  EXPECT_EQ(out, most / 3 * 3);
  EXPECT_TRUE(checked_add(most - 1, 1, out));
  EXPECT_EQ(out, most);
}

// The degree is passed as a double, so a front end can hand over fractions, NaN and infinities
// unconverted and get a message about them. The fixed 0 in the call below is the count of q, which
// this table does not vary.
TEST(CheckSeries, NamesThePartAndWhatIsWrong) {
  struct Case {
    double max;
    double alpha;
    std::size_t np, n;
    Part part;
    const char *what; // nullptr: no fault
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Kept as a named string because the table stores only the pointer from c_str(), which has to
  // stay valid until the loop is done.
  const std::string limit = "must be at most " + std::to_string(srx::max_degree_limit);
  // The degree rows also fix which message wins when several could apply: -infinity is reported as
  // negative and +infinity as above the limit, while NaN is reported as not whole. For p, 2^31 =
  // 2147483648 is the first count beyond 2147483647.
  const Case cases[] = {
      {0, 2.0, 0, 1, Part::max_degree, nullptr},
      {srx::max_degree_limit, -3.5, 2, 4, Part::max_degree, nullptr},
      {-1, 2.0, 0, 1, Part::max_degree, "must be 0 or more"},
      {-inf, 2.0, 0, 1, Part::max_degree, "must be 0 or more"},
      {2.5, 2.0, 0, 1, Part::max_degree, "must be a whole number"},
      {std::nan(""), 2.0, 0, 1, Part::max_degree, "must be a whole number"},
      {srx::max_degree_limit + 1.0, 2.0, 0, 1, Part::max_degree, limit.c_str()},
      {inf, 2.0, 0, 1, Part::max_degree, limit.c_str()},
      {3, std::nan(""), 0, 1, Part::alpha, "must be finite"},
      {3, -inf, 0, 1, Part::alpha, "must be finite"},
      {3, 2.0, 0, 0, Part::x, "must hold at least one eigenvalue"},
      {3, 2.0, std::size_t{1} << 31, 1, Part::p,
       "holds more values than the engine takes (at most 2147483647)"},
      // The first fault in the order of the parts.
      {-1, std::nan(""), 0, 0, Part::max_degree, "must be 0 or more"},
  };
  for (const Case &c : cases) {
    const auto fault = check_series(c.max, c.alpha, c.np, 0, c.n);
    if (c.what == nullptr) {
      EXPECT_FALSE(fault) << c.max;
      continue;
    }
    // The assertion ends the test here when no fault came back, since the next two lines
    // dereference the result.
    ASSERT_TRUE(fault) << c.max;
    EXPECT_EQ(fault->part, c.part) << c.what;
    EXPECT_EQ(fault->what, c.what);
  }
}

// A row that is too long is refused just like one that is too short, and a length of 0 gets the
// same wording.
TEST(CheckRowLength, OneValueForEachEigenvalueNoFewerAndNoMore) {
  EXPECT_FALSE(check_row_length(3, 3));
  for (std::size_t length : {2u, 4u, 0u}) {
    const auto fault = check_row_length(length, 3);
    ASSERT_TRUE(fault) << length;
    // What was received is the caller's own text, inserted as given, so "4 columns" appears for
    // each of the three lengths tried.
    EXPECT_EQ(message("each row of Y", *fault, "4 columns"),
              "each row of Y must hold 3 values, one for each eigenvalue of x, got 4 columns");
  }
  // With a single eigenvalue the noun must turn singular.
  EXPECT_EQ(check_row_length(2, 1)->what, "must hold 1 value, one for each eigenvalue of x");
}

// The factors of a curve: the first that is negative, NaN or infinite is named by its index;
// -0 is 0; no factors at all is its own fault.
TEST(CheckScale, TheFirstFactorThatIsNotFiniteAndNonNegative) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    std::vector<double> t;
    bool fault;
    std::size_t index;
  };
  // The second faulty case holds two bad factors, -1e-300 at index 1 and NaN at index 2, and index
  // 1 must be named. It also shows that even a tiny negative number is refused, not rounded to 0.
  for (const Case &c : {Case{{0.0, 1.5, 1e300}, false, 0}, Case{{-0.0}, false, 0},
                        Case{{1.0, -1e-300, nan}, true, 1}, Case{{nan}, true, 0},
                        Case{{2.0, 3.0, inf}, true, 2}, Case{{-inf}, true, 0}}) {
    const auto f = check_scale(c.t.data(), c.t.size());
    ASSERT_EQ(f.has_value(), c.fault) << c.t.size();
    if (!f) continue;
    EXPECT_EQ(f->what, "must hold finite numbers >= 0");
    EXPECT_EQ(f->index, c.index);
    EXPECT_FALSE(f->empty);
  }
  // An empty curve may come with a null pointer. The empty flag separates this fault from a bad
  // factor, for which the index matters.
  const auto none = check_scale(nullptr, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty);
  EXPECT_EQ(none->what, "is empty");
}

// The row indices passed in always count from 0; RowBase only changes the printed number, so index
// 2 prints as row 2 or row 3. Exactly five rows are listed in full, and seven give five names "and
// 2 more".
TEST(NameRows, TheFirstFiveThenACountInTheFrontEndsCounting) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(name_rows(V{2}, RowBase::from_zero), "row 2");
  EXPECT_EQ(name_rows(V{2}, RowBase::from_one), "row 3");
  EXPECT_EQ(name_rows(V{0, 3}, RowBase::from_one), "rows 1 and 4");
  EXPECT_EQ(name_rows(V{0, 1, 2, 3, 4}, RowBase::from_zero), "rows 0, 1, 2, 3 and 4");
  EXPECT_EQ(name_rows(V{0, 1, 2, 3, 4, 9, 11}, RowBase::from_zero), "rows 0, 1, 2, 3, 4 and 2 more");
  // Line numbers are looked up by row index, not by position in the list: rows 0 and 2 take
  // lines[0] = 3 and lines[2] = 9, and the 5 is skipped.
  const V lines = {3, 5, 9};
  EXPECT_EQ(name_rows(V{0, 2}, RowBase::from_one, &lines), "rows 1 (line 3) and 3 (line 9)");
}

TEST(RangeRemark, SaysWhatHappenedToWhichRowsAndWhereToTurn) {
  // One byte per row, with events as combinable bits. Row 3 carries two of them, yet it counts
  // once in "2 of 4 rows" while both of its causes are listed.
  const std::uint8_t flags[] = {0, srx::range_capped, 0, srx::range_pole | srx::range_underflow};
  const RangeReport report = range_report(flags, 4);
  EXPECT_EQ(report.rows, (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(report.total, 4u);
  EXPECT_EQ(range_remark(report, name_rows(report.rows, RowBase::from_zero),
                         "these values are not the series", "--extended"),
            "2 of 4 rows left the range of doubles (a table value, term or sum capped at 1e308; "
            "a coefficient at a pole of the denominator parameters; digits lost to underflow "
            "in coefficients, tables or terms): rows 1 and 3; these values are not the "
            "series. --extended evaluates it without caps or underflow (where a coefficient is "
            "at a pole the series has no value)");
  const std::uint8_t none[] = {0, 0};
  EXPECT_TRUE(range_report(none, 2).empty());
  EXPECT_EQ(range_events(srx::range_prefactor_underflow),
            "the prefactor exp(-2 sum x) underflowed to 0");
  // Digits lost to cancellation are not a range event: the remark says so, and its remedy is
  // the digit request.
  const std::uint8_t lost[] = {srx::range_cancellation, 0};
  EXPECT_EQ(range_remark(range_report(lost, 2), "row 1", "these values are not the series",
                         "--extended"),
            "1 of 2 rows lost digits (half the digits or more lost to cancellation): row 1; these "
            "values are not the series. --extended evaluates it and, asked for digits, recovers "
            "what cancellation took");
  // With both kinds of trouble in one report, the opening and the remedy must each name both. Only
  // these fragments are searched for, as the full wording is checked above.
  const std::uint8_t both[] = {srx::range_cancellation, srx::range_capped};
  const std::string mixed = range_remark(range_report(both, 2), "rows 1 and 2", "x", "--extended");
  EXPECT_NE(mixed.find("2 of 2 rows left the range of doubles or lost digits ("), std::string::npos);
  EXPECT_NE(mixed.find("without caps or underflow and, asked for digits, recovers"),
            std::string::npos);
}

// Only NaN marks a missing value. Entries 0 and 2 hold 0 and infinity, so just rows 1 and 3 are
// reported.
TEST(Poles, TheRowsWithoutValueAreThoseWhoseValueIsNaN) {
  srx::ExtendedValue v[4] = {};
  v[1].value = std::nan("");
  v[3].value = std::nan("");
  v[2].value = std::numeric_limits<double>::infinity(); // beyond doubles, but a value
  EXPECT_EQ(rows_without_value(v, 4), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(pole_refusal("row 2"), "the series has no value at row 2: a coefficient divides by "
                                   "zero (a denominator parameter at a pole)");
}

// A NaN value from NaN input is no pole: the row (or, for a NaN in p, q or x, every row) is
// left out of the refusal; a NaN past a row's n values is not input.
TEST(Poles, RowsOfNaNInputAreNoPoles) {
  const double nan = std::nan("");
  srx::ExtendedValue v[3] = {};
  for (auto &e : v) e.value = nan;
  // With n = 2, the NaN in bad lies within the row, whereas the one in past sits at index 2,
  // beyond what is read. Hence rows 0 and 2 remain as poles although all three results are NaN.
  const double good[3] = {1, 2, 3}, bad[2] = {1, nan}, past[3] = {1, 2, nan};
  const double *rows[3] = {good, bad, past};
  const double p[1] = {1.5}, nan_p[1] = {nan}, x[2] = {0.5, 0.25}, nan_x[2] = {0.5, nan};
  const RowInput plain{p, 1, nullptr, 0, x, 2, rows};
  EXPECT_EQ(rows_without_value(v, 3, plain), (std::vector<std::size_t>{0, 2}));
  // The three inputs put the NaN in p, q and x in turn. These are shared by all rows, so no row
  // can be blamed on a pole.
  for (const RowInput &shared : {RowInput{nan_p, 1, nullptr, 0, x, 2, rows},
                                 RowInput{p, 1, nan_p, 1, x, 2, rows},
                                 RowInput{p, 1, nullptr, 0, nan_x, 2, rows}})
    EXPECT_TRUE(rows_without_value(v, 3, shared).empty());
}

TEST(StorageRefusal, OneWordingWithSizesForPeople) {
  const std::string call = describe_call("MAX = 40", 8, 100, 4);
  EXPECT_EQ(call, "MAX = 40 with 8 eigenvalues, 100 rows and 4 threads");
  // A row count of 0 drops the rows from the text, and a call without a thread count, as below,
  // drops the threads.
  EXPECT_EQ(describe_call("--max-degree 9", 1, 0, 2), "--max-degree 9 with 1 eigenvalue and 2 threads");
  EXPECT_EQ(describe_call("max_degree=9", 2, 1), "max_degree=9 with 2 eigenvalues and 1 row");
  EXPECT_EQ(storage_refusal(StorageFault::over_budget, call, 3.5 * 1048576, 65536, "--memory"),
            call + " needs at least 3.5 MiB of working storage, more than the budget of 64 KiB "
                   "(--memory)");
  // A size of 0 stands for an amount that is not known, so the sentence gives only the budget;
  // without an option name the parentheses go too.
  EXPECT_EQ(storage_refusal(StorageFault::over_budget, call, 0, 1000),
            call + " needs more working storage than the budget of 1000 B");
  EXPECT_EQ(storage_refusal(StorageFault::refused, call, 1.5 * 1073741824.0),
            call + " needs 1.5 GiB of working storage, which could not be allocated");
  EXPECT_EQ(storage_refusal(StorageFault::unaddressable, call, 0),
            call + " needs more working storage than the engine can address");
  EXPECT_EQ(storage_fault(srx::Status::too_large), StorageFault::over_budget);
  EXPECT_EQ(storage_fault(srx::Status::out_of_memory), StorageFault::refused);
  // A status unrelated to storage maps to no storage fault.
  EXPECT_FALSE(storage_fault(srx::Status::bad_argument));
}

// The expected figures are built on the engine's own answer, so they follow it if its storage
// needs change. On top come rows times bytes per row: 100 * 24 = 2400, and nothing for 0 rows.
TEST(LeastBytes, TheEnginesSmallestWayAndTheRowsOwnStorage) {
  std::size_t smallest = 0;
  ASSERT_EQ(srx::SeriesPlan::smallest_bytes(12, 3, smallest), srx::Status::ok);
  EXPECT_EQ(least_bytes(12, 3, 0, 8), smallest);
  EXPECT_EQ(least_bytes(12, 3, 100, 24), smallest + 2400);
  // Doubling the largest std::size_t overflows, so no figure is given instead of a wrapped, far
  // too small one. A negative degree likewise gives none.
  EXPECT_FALSE(least_bytes(12, 3, std::numeric_limits<std::size_t>::max(), 2));
  EXPECT_FALSE(least_bytes(-1, 3, 1, 8));
}

} // namespace
