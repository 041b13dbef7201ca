// The command line on values that leave the range of doubles: the standard evaluation keeps
// its bits and names the affected rows in one remark (an error with --strict); --extended
// prints the extended evaluation's entries exactly, remarks on what plain output cannot show,
// and refuses a series that has no value.
#include <gtest/gtest.h>

#include <cmath>

#include <serix/serix_plan.hpp>

#include "tool_cases.h"
#include "tool_process.h"

namespace srx::test {
namespace {

using cli::SeriesParameters;

// The extended evaluation of the rows, made directly with the plan interface.
std::vector<ExtendedValue> engine_extended(const SeriesParameters &s, const Rows &rows,
                                           double tol = 0.0, int digits = 0) {
  SeriesPlan plan;
  EXPECT_EQ(plan.build(s.max, s.alpha, s.p.data(), static_cast<int>(s.p.size()), s.q.data(),
                       static_cast<int>(s.q.size()), static_cast<int>(s.x.size())),
            Status::ok);
  std::vector<const double *> Y;
  for (const Row &r : rows) Y.push_back(r.data());
  std::vector<ExtendedValue> out(rows.size());
  ExtendedOptions options;
  options.tol = tol;
  options.digits = digits;
  EXPECT_EQ(plan.evaluate_extended(s.x.data(), Y.data(), Y.size(), out.data(), options), Status::ok);
  return out;
}

class Range : public ::testing::Test {
protected:
  ScratchDir dir;

  ToolResult run(const SeriesParameters &s, const std::string &y_text,
                 std::vector<std::string> extra = {}) {
    std::vector<std::string> args = series_args(s, dir.write("y.csv", y_text));
    args.insert(args.end(), extra.begin(), extra.end());
    return run_tool(dir, args);
  }
};

// One variable, alpha = 2, x = 30: at MAX = 144 the row y = 5 meets a product x^k y^k beyond
// 1e308 (1.1757584252977145e+63 is printed where the series is 4.0350991e+38), while
// the rows y = 1 and y = 0.2 stay in range.
const SeriesParameters far_out{144, 2.0, {}, {}, {30.0}};

TEST_F(Range, OneRemarkNamesTheRowsAndTheValuesKeepTheirBits) {
  const ToolResult r = run(far_out, "1\n# a comment\n5\n0.2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bits(plain_values(r.out)), bits(engine_values(far_out, {{1.0}, {5.0}, {0.2}})));
  const std::vector<std::string> remarks = lines_of(r.err);
  ASSERT_EQ(remarks.size(), 1u) << r.err;
  EXPECT_EQ(remarks[0].rfind("serix: 1 of 3 rows left the range of doubles (", 0), 0u) << r.err;
  for (const char *part : {"capped at 1e308", "row 2 (line 3);", "--extended"})
    EXPECT_NE(remarks[0].find(part), std::string::npos) << part << "\n" << r.err;
}

TEST_F(Range, ManyRowsAreNamedUpToFiveThenCounted) {
  std::string y;
  for (int i = 0; i < 9; ++i) y += "5\n";
  const ToolResult r = run(far_out, "1\n" + y);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("9 of 10 rows left the range"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rows 2 (line 2), 3 (line 3), 4 (line 4), 5 (line 5), 6 (line 6) "
                       "and 4 more;"),
            std::string::npos)
      << r.err;
}

// Each kind of departure from the range is named for what it is.
struct KindCase {
  const char *name;
  SeriesParameters series;
  const char *y;
  const char *phrase;
};

void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

class Kinds : public Range, public ::testing::WithParamInterface<KindCase> {};

TEST_P(Kinds, RemarkSaysWhatHappened) {
  const KindCase &c = GetParam();
  const ToolResult r = run(c.series, c.y);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(c.phrase), std::string::npos) << r.err;
}

const KindCase kinds[] = {
    {"capped", far_out, "5\n", "capped at 1e308"},
    // q = 0 puts every coefficient of degree >= 1 at a pole.
    {"pole", {6, 2.0, {}, {0.0}, {0.5}}, "1\n", "a pole of the denominator parameters"},
    // exp(-2 * 373) is below the smallest double.
    {"prefactor", {150, 2.0, {}, {}, {373.0}}, "0.268096514745308\n", "prefactor exp(-2 sum x)"},
    // x y = 0.01: the coefficients 1/k! (0.01)^k vanish long before degree 400.
    {"underflow", {400, 2.0, {}, {}, {0.1}}, "0.1\n", "lost to underflow"},
    // alpha < 0: the terms of each degree cancel to four digits of the value.
    {"cancellation", {14, -0.45, {2.5, 1.25}, {0.3}, {0.4, 0.4, 0.4, 0.4}}, "1.3 1.3 1.3 1.3\n",
     "1 of 1 rows lost digits (half the digits or more lost to cancellation"},
};

INSTANTIATE_TEST_SUITE_P(Range, Kinds, ::testing::ValuesIn(kinds),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Range, InRangeNothingIsSaid) {
  const ToolResult r = run(far_out, "1\n0.2\n", {"--strict"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bits(plain_values(r.out)), bits(engine_values(far_out, {{1.0}, {0.2}})));
}

TEST_F(Range, StrictTurnsTheRemarkIntoAnErrorWithNothingPrinted) {
  for (const char *format : {"plain", "csv", "json"}) {
    const ToolResult r = run(far_out, "1\n5\n", {"--strict", "--format", format});
    EXPECT_EQ(r.status, 1) << format;
    EXPECT_EQ(r.out, "") << format;
    EXPECT_NE(r.err.find("1 of 2 rows left the range"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--strict"), std::string::npos) << r.err;
  }
}

// ---- --extended ------------------------------------------------------------------------------

const Rows extended_rows = {{1.0}, {5.0}, {0.2}, {-1.0}};
const char *const extended_text = "1\n5\n0.2\n-1\n";

TEST_F(Range, ExtendedPrintsTheExtendedValuesBitForBit) {
  const ToolResult r = run(far_out, extended_text, {"--extended"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<ExtendedValue> e = engine_extended(far_out, extended_rows);
  std::vector<double> expected;
  for (const ExtendedValue &v : e) expected.push_back(v.value);
  EXPECT_EQ(bits(plain_values(r.out)), bits(expected));
  // The row that the standard evaluation got wrong, now right (the series to 60 digits is
  // 4.0350991e+38).
  EXPECT_NEAR(e[1].value, 4.0350991e38, 1e-7 * 4.0350991e38);
}

TEST_F(Range, ExtendedCsvHoldsEveryFieldExactly) {
  const ToolResult r = run(far_out, extended_text, {"--extended", "--format", "csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), extended_rows.size() + 1);
  EXPECT_EQ(lines[0], "row,value,log_abs,sign,error,degree,converged,log_error");
  const std::vector<ExtendedValue> e = engine_extended(far_out, extended_rows);
  for (std::size_t i = 0; i < e.size(); ++i) {
    const Row f = read_numbers(lines[i + 1], ',');
    ASSERT_EQ(f.size(), 8u) << lines[i + 1];
    EXPECT_EQ(f[0], static_cast<double>(i + 1));
    EXPECT_EQ(bits({f[1], f[2], f[3], f[4]}), bits({e[i].value, e[i].log_abs, e[i].sign, e[i].error}))
        << lines[i + 1];
    EXPECT_EQ(f[5], e[i].degree);
    EXPECT_EQ(f[6], e[i].converged ? 1.0 : 0.0);
    EXPECT_EQ(bits({f[7]}), bits({e[i].log_error})) << lines[i + 1];
  }
}

TEST_F(Range, ExtendedJsonHoldsTheSameEntries) {
  const ToolResult r = run(far_out, "1\n5\n", {"--extended", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<ExtendedValue> e = engine_extended(far_out, {{1.0}, {5.0}});
  // JSON has no infinity: a value that is not finite is written as a string.
  const auto json = [](double v) { return std::isfinite(v) ? text(v) : "\"" + text(v) + "\""; };
  std::string expected = "{\"values\":[" + json(e[0].value) + "," + json(e[1].value) +
                         "],\"log_abs\":[" + json(e[0].log_abs) + "," + json(e[1].log_abs) +
                         "],\"sign\":[1,1],\"error\":[" + json(e[0].error) + "," +
                         json(e[1].error) + "],\"degree\":[144,144],\"converged\":[" +
                         (e[0].converged ? "true" : "false") + "," +
                         (e[1].converged ? "true" : "false") + "],\"log_error\":[" +
                         json(e[0].log_error) + "," + json(e[1].log_error) + "]}\n";
  EXPECT_EQ(r.out, expected);
}

// x = 1, y = 800, MAX = 1100: exp(-2) exp(800) is beyond the range of a double. Plain output
// prints inf and says so; csv gives the logarithm, 798.
TEST_F(Range, ExtendedValueBeyondDoublesIsRemarkedInPlainAndCarriedInCsv) {
  const SeriesParameters s{1100, 2.0, {}, {}, {1.0}};
  const ToolResult plain = run(s, "800\n1\n", {"--extended"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(lines_of(plain.out).at(0), "inf");
  EXPECT_NE(plain.err.find("1 row beyond the range of a double, printed as inf or 0: row 1 (line 1)"),
            std::string::npos)
      << plain.err;
  const ToolResult csv = run(s, "800\n1\n", {"--extended", "--format", "csv"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.err, "");
  const Row f = read_numbers(lines_of(csv.out).at(1), ',');
  EXPECT_NEAR(f.at(2), 798.0, 798.0 * 1e-13);
  const ToolResult strict = run(s, "800\n1\n", {"--extended", "--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "");
}

// With --tol the series of exp(x y), x y = 1, stops near degree 13 and is converged; a
// tolerance that MAX cannot reach is remarked on (and fails under --strict).
TEST_F(Range, ExtendedToleranceStopsEachRowAndSaysWhichDidNotConverge) {
  const SeriesParameters s{40, 2.0, {}, {}, {0.5}};
  const ToolResult r = run(s, "2\n", {"--extended", "--tol", "1e-12", "--format", "csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Row f = read_numbers(lines_of(r.out).at(1), ',');
  EXPECT_LT(f.at(5), 25.0);
  EXPECT_EQ(f.at(6), 1.0);
  EXPECT_NEAR(f.at(1), 1.0, 1e-12);

  const SeriesParameters short_max{5, 2.0, {}, {}, {0.5}};
  const ToolResult unreached = run(short_max, "2\n", {"--extended", "--tol", "1e-12"});
  EXPECT_EQ(unreached.status, 0);
  EXPECT_NE(unreached.err.find("1 row not converged to --tol 1e-12 by degree 5: row 1 (line 1)"),
            std::string::npos)
      << unreached.err;
  const ToolResult strict = run(short_max, "2\n", {"--extended", "--tol", "1e-12", "--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "");
}

TEST_F(Range, ExtendedRefusesASeriesWithoutValue) {
  const ToolResult r = run({6, 2.0, {}, {0.0}, {0.5}}, "1\n2\n", {"--extended"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the series has no value at rows 1 (line 1) and 2 (line 2)"),
            std::string::npos)
      << r.err;
}

// --digits: x = 15 and rows -1, -2 cancel 13 and 26 digits in double; the entries are the
// plan interface's with the same request, bit for bit, and nothing is said. x = 200, row -2
// cancels more digits than 1024 bits hold: that row is named (an error with --strict).
TEST_F(Range, DigitsGiveThePlanInterfaceEntriesAndNameTheRowsShortOfThem) {
  const SeriesParameters s{150, 2.0, {}, {}, {15.0}};
  const ToolResult r = run(s, "-1\n-2\n", {"--extended", "--digits", "12", "--format", "csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<ExtendedValue> e = engine_extended(s, {{-1.0}, {-2.0}}, 0.0, 12);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < e.size(); ++i) {
    const Row f = read_numbers(lines[i + 1], ',');
    ASSERT_EQ(f.size(), 8u) << lines[i + 1];
    EXPECT_EQ(bits({f[1], f[4]}), bits({e[i].value, e[i].error})) << lines[i + 1];
    EXPECT_EQ(f[6], 1.0);
  }

  const SeriesParameters far{2000, 2.0, {}, {}, {200.0}};
  const ToolResult short_of = run(far, "-2\n", {"--extended", "--digits", "12"});
  EXPECT_EQ(short_of.status, 0);
  EXPECT_NE(short_of.err.find("1 row short of --digits 12"), std::string::npos) << short_of.err;
  const ToolResult strict = run(far, "-2\n", {"--extended", "--digits", "12", "--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "");
}

// A row whose truncation meets --tol but whose sums round by more (e^90 summed to degree ~150)
// is named apart, with --digits as the remedy; with --digits 15 it converges.
TEST_F(Range, RowsShortOfTheToleranceOnlyThroughRoundingAreNamedApart) {
  const SeriesParameters s{300, 2.0, {}, {}, {30.0}};
  const ToolResult r = run(s, "5\n", {"--extended", "--tol", "1e-14"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("1 row within --tol 1e-14 in their truncation but not in the rounding"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--digits evaluates them"), std::string::npos) << r.err;
  const ToolResult d = run(s, "5\n", {"--extended", "--tol", "1e-17", "--digits", "15"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.err, "");
}

TEST_F(Range, DigitsOutsideTheirRangeOrWithoutExtendedAreUsageErrors) {
  const SeriesParameters s{10, 2.0, {}, {}, {1.0}};
  for (const std::vector<std::string> &extra :
       {std::vector<std::string>{"--digits", "12"},
        std::vector<std::string>{"--extended", "--digits", "16"},
        std::vector<std::string>{"--extended", "--digits", "-1"},
        std::vector<std::string>{"--extended", "--digits", "1.5"}}) {
    const ToolResult r = run(s, "-1\n", extra);
    EXPECT_EQ(r.status, 2) << extra.back();
    EXPECT_EQ(r.out, "");
  }
}

} // namespace
} // namespace srx::test
