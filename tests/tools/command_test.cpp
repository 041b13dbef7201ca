// The serix program on small inputs: its values carry the engine's bits through the printed
// text, every input layout reads the same, the output formats hold exactly those values, the
// per-degree sums add up to the value, and the thread count changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <serix/serix_version.h>

#include "tool_cases.h"
#include "tool_process.h"

namespace srx::test {
namespace {

using cli::SeriesParameters;

// Runs the serix program as a separate process on small inputs and compares what it prints with
// results computed in the test by the engine. Most tests turn a SeriesParameters and a set of rows
// into arguments and a file in the scratch directory, run the tool, and parse its standard output
// back into doubles. Parameterized fixtures derived from this one cover the series and the input
// layouts; the plain tests cover formats, degree sums, remarks, threads, memory and help. Expected
// text is built from the engine's numbers, so no numeric result is written out by hand.
class Command : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture object for each test, so tests can reuse names such as y.csv
  // without meeting each other's files.
  ScratchDir dir;

  // Runs the series on `rows` written as a comma file; the run must succeed quietly.
  std::string run_ok(const SeriesParameters &s, const Rows &rows,
                     std::vector<std::string> extra = {}) {
    std::vector<std::string> args = series_args(s, dir.write("y.csv", comma_rows(rows)));
    // Extra options follow the complete series arguments, so a caller passes only what differs
    // from a plain run.
    args.insert(args.end(), extra.begin(), extra.end());
    const ToolResult r = run_tool(dir, args);
    // An ASSERT would not compile here, since it returns without a value. After a failure the
    // output is still handed back, and the caller's own checks run on it.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

// ---- values equal the engine's, bit for bit ------------------------------------------------

struct SeriesCase {
  const char *name;
  SeriesParameters series;
  Rows rows;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case name in failure
// messages instead of a dump of the struct's bytes.
void PrintTo(const SeriesCase &c, std::ostream *os) { *os << c.name; }

// Command already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ValuesMatchEngine : public Command, public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(ValuesMatchEngine, BitForBitThroughThePrintedText) {
  const SeriesCase &c = GetParam();
  const std::string out = run_ok(c.series, c.rows);
  EXPECT_EQ(bits(plain_values(out)), bits(engine_values(c.series, c.rows)));
  // One line for each row: a header or a stray blank line on standard output would show up here.
  EXPECT_EQ(lines_of(out).size(), c.rows.size());
}

// The series is given as maximum degree, alpha, p, q and x. Every row must be as wide as x, and
// the names must be unique and made of letters, digits and underscores, because they become test
// names.
const SeriesCase series_cases[] = {
    {"typical_request", {10, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}},
     {{1.1695, 1.1456, 1.0327}, {1.255, 1.186, 0.5447}, {0.1, 0.1, 0.1}, {2, 1.5, 0.25}}},
    {"no_parameters", {6, 1.0, {}, {}, {0.4, -0.2}}, {{0.3, 0.7}, {-1.5, 2.25}}},
    {"one_variable", {12, 0.5, {1.0, 2.0}, {3.5}, {0.7}}, {{0.1}, {1.9}, {-0.6}}},
    {"degree_zero", {0, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}}, {{1, 2, 3}}},
    // Any finite alpha is taken, as by the engine: the recurrences define the series there
    // (at alpha = 0 their 0/0 terms make the values NaN, which print as such).
    {"negative_alpha", {6, -0.5, {1.5}, {3.0}, {0.5, 0.3, 0.1}}, {{1, 2, 3}, {0.2, 0.1, 0.4}}},
    {"zero_alpha", {4, 0.0, {1.5}, {3.0}, {0.5, 0.3}}, {{1, 2}}},
    {"four_variables", {5, 3.0, {-0.5}, {2.0, 4.0}, {0.9, 0.5, 0.2, 0.1}},
     {{1, 0.75, 0.5, 0.25}, {0.2, 0.2, 0.2, 0.2}}},
    // An accumulator capped at 1e308, and one left infinite: both survive the printed form.
    {"capped_and_infinite", {2, 1.0, {1e5}, {}, {1.0}}, {{1e300}, {1e150}}},
    {"capped_two_variables", {2, 1.0, {1e5}, {}, {1.0, 1.0}}, {{1e200, 1e200}}},
};

INSTANTIATE_TEST_SUITE_P(Series, ValuesMatchEngine, ::testing::ValuesIn(series_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Command, NotANumberReadsBackAsNotANumber) {
  // The coefficient of (2) is 0/0 here, which makes the value NaN.
  const SeriesParameters s{2, 1.0, {-1.0}, {-1.0}, {1.0}};
  const std::vector<double> got = plain_values(run_ok(s, {{0.0}}));
  // Stops the test here if the output is empty, since got[0] below would read past the end.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::isnan(got[0]));
  // The engine must give NaN as well, which shows that the tool passed the value on and did not
  // produce it while printing or parsing.
  EXPECT_TRUE(std::isnan(engine_values(s, {{0.0}})[0]));
}

// ---- input layouts --------------------------------------------------------------------------

const SeriesParameters layout_series{8, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}};
// Every text in layout_cases must spell exactly these rows. Most of the numbers are exact in
// binary, but 1e-3 is not, so 0.001, 1e-3 and +1e-3 must all round to the same double.
const Rows layout_rows{{1.25, 0.5, 0.125}, {2, 1e-3, 3.5}, {0.75, 0.75, 0.75}};

struct LayoutCase {
  const char *name;
  const char *text; // the rows above in some layout
  // True feeds the text through standard input, false through a file named on the command line.
  bool on_stdin;
};

void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

class InputLayout : public Command, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(InputLayout, ReadsTheSameRows) {
  const LayoutCase &c = GetParam();
  // A lone dash as the value of --y makes the tool read standard input. In the file cases standard
  // input is left empty, so the rows can come only from the file.
  const std::string y = c.on_stdin ? "-" : dir.write("layout.txt", c.text);
  const ToolResult r = run_tool(dir, series_args(layout_series, y), c.on_stdin ? c.text : "");
  EXPECT_EQ(r.status, 0) << r.err;
  // Headers, comments and unusual line ends are accepted without any remark.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bits(plain_values(r.out)), bits(engine_values(layout_series, layout_rows)));
}

// The byte-order mark is a literal of its own because a hex escape takes in every hex digit that
// follows: written together, \xBF and the 1 of 1.25 would be read as one escape, \xBF1. Adjacent
// literals are joined only after escapes are resolved.
const LayoutCase layout_cases[] = {
    {"commas", "1.25,0.5,0.125\n2,0.001,3.5\n0.75,0.75,0.75\n", false},
    {"commas_and_spaces", "1.25, 0.5, 0.125\n 2 ,1e-3,  3.5\n0.75 ,0.75,0.75\n", false},
    {"spaces_and_tabs", "1.25 0.5 0.125\n2\t0.001\t\t3.5\n  0.75   0.75 0.75  \n", false},
    {"comments_and_blank_lines",
     "# Y, three rows\n\n1.25,0.5,0.125\n   \n  # indented comment\n2,0.001,3.5\n\n"
     "0.75,0.75,0.75\n# end\n",
     false},
    {"crlf_line_ends", "1.25,0.5,0.125\r\n2,0.001,3.5\r\n0.75,0.75,0.75\r\n", false},
    {"byte_order_mark", "\xEF\xBB\xBF" "1.25,0.5,0.125\r\n2,0.001,3.5\r\n0.75,0.75,0.75\r\n", false},
    {"no_final_newline", "1.25,0.5,0.125\n2,0.001,3.5\n0.75,0.75,0.75", false},
    {"lone_cr_line_ends", "1.25,0.5,0.125\r2,0.001,3.5\r0.75,0.75,0.75\r", false},
    {"lone_cr_without_final", "1.25,0.5,0.125\r2,0.001,3.5\r0.75,0.75,0.75", false},
    {"mixed_line_ends", "1.25,0.5,0.125\r\n2,0.001,3.5\r0.75,0.75,0.75\n", false},
    {"lone_cr_comments_and_blank_lines", "# Y\r\r1.25 0.5 0.125\r \r# x\r\n2 0.001 3.5\r\r\n"
     "0.75 0.75 0.75\r", false},
    {"signs_and_exponents", "+1.25,5e-1,1.25E-1\n2.0,+1e-3,35e-1\n.75,0.750,7.5e-1\n", false},
    // A first line of names is a header, not data.
    {"header", "y1,y2,y3\n1.25,0.5,0.125\n2,0.001,3.5\n0.75,0.75,0.75\n", false},
    {"quoted_header_after_comments", "# Y\n\n\"y1\", \"y2\", \"y3\"\n1.25,0.5,0.125\n"
     "2,0.001,3.5\n0.75,0.75,0.75\n", false},
    {"header_after_byte_order_mark", "\xEF\xBB\xBF" "a b_c Y\r\n1.25 0.5 0.125\r\n2 0.001 3.5\r\n"
     "0.75 0.75 0.75\r\n", false},
    {"stdin_header", "y1 y2 y3\n1.25,0.5,0.125\n2,0.001,3.5\n0.75,0.75,0.75\n", true},
    {"stdin_commas", "1.25,0.5,0.125\n2,0.001,3.5\n0.75,0.75,0.75\n", true},
    {"stdin_lone_cr", "1.25,0.5,0.125\r2,0.001,3.5\r0.75,0.75,0.75\r", true},
    {"stdin_whitespace_and_comments", "# from a pipe\n1.25 0.5 0.125\n\n2 0.001 3.5\n0.75 0.75 0.75\n",
     true},
};

INSTANTIATE_TEST_SUITE_P(Layouts, InputLayout, ::testing::ValuesIn(layout_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Command, RowsWithoutDataGiveNoValues) {
  // Comments and blank lines alone count as an input of zero rows, which succeeds. Plain output is
  // then empty, while JSON still has to be a complete document with an empty array.
  const std::string y = dir.write("empty.txt", "# nothing but comments\n\n");
  const ToolResult plain = run_tool(dir, series_args(layout_series, y));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "");
  std::vector<std::string> args = series_args(layout_series, y);
  args.insert(args.end(), {"--format", "json"});
  EXPECT_EQ(run_tool(dir, args).out, "{\"values\":[]}\n");
}

// ---- output formats -------------------------------------------------------------------------

TEST_F(Command, CsvAndJsonHoldTheEngineValues) {
  const std::vector<double> v = engine_values(layout_series, layout_rows);
  const std::string csv = run_ok(layout_series, layout_rows, {"--format", "csv"});
  // Row numbers in the CSV count from 1.
  EXPECT_EQ(csv, "row,value\n1," + text(v[0]) + "\n2," + text(v[1]) + "\n3," + text(v[2]) + "\n");
  const std::string json = run_ok(layout_series, layout_rows, {"--format", "json"});
  EXPECT_EQ(json, "{\"values\":[" + comma_list(v) + "]}\n");
  // Plain is the default format, so naming it must change nothing.
  EXPECT_EQ(run_ok(layout_series, layout_rows, {"--format", "plain"}),
            run_ok(layout_series, layout_rows));
}

// The CSV output read back as rows: its header is skipped and its numbers are the rows
// (row number, value), so a second run over them gives the series at those rows.
TEST_F(Command, CsvOutputReadsBackAsRows) {
  const std::string csv = run_ok(layout_series, layout_rows, {"--format", "csv"});
  // This series has two eigenvalues because the CSV written above has two columns, the row number
  // and the value.
  const SeriesParameters two{6, 2.0, {}, {1.0}, {0.5, 0.25}};
  const std::vector<double> v = engine_values(layout_series, layout_rows);
  // These rows hold the engine's doubles directly, not the printed ones. The bits can agree only
  // if the CSV text carries enough digits to restore each double exactly.
  const Rows as_rows{{1, v[0]}, {2, v[1]}, {3, v[2]}};
  const ToolResult r = run_tool(dir, series_args(two, dir.write("out.csv", csv)));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bits(plain_values(r.out)), bits(engine_values(two, as_rows)));
}

TEST_F(Command, VersionIsTheLibrarys) {
  // The second list lacks required options such as --x and --y, so the version must be printed
  // before their absence is reported as a usage error.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--version"}, {"--max-degree", "3", "--version"}}) {
    const ToolResult r = run_tool(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("serix ") + SERIX_VERSION_STRING + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Command, JsonWritesValuesThatAreNotFiniteAsStrings) {
  // JSON has no literal for infinity, so the first value must appear as the quoted string inf,
  // while the finite second one stays a bare number.
  const SeriesParameters s{2, 1.0, {1e5}, {}, {1.0}};
  const Rows rows{{1e300}, {0.5}}; // the first value is +inf
  const std::vector<double> v = engine_values(s, rows);
  // Guards the premise: if the engine gave a finite value here, the comparison below would no
  // longer test the quoted form.
  ASSERT_TRUE(std::isinf(v[0]));
  EXPECT_EQ(run_ok(s, rows, {"--format", "json"}),
            "{\"values\":[\"inf\"," + text(v[1]) + "]}\n");
}

TEST_F(Command, DegreesInCsvAndJsonAreTheEngineAccumulators) {
  const SeriesParameters s{3, 2.0, {1.5}, {3.0}, {0.5, 0.3}};
  const Rows rows{{1, 0.5}, {0.25, 0.125}};
  const std::vector<double> v = engine_values(s, rows), d = engine_degree_sums(s, rows);
  // The sums lie row after row in one flat vector. Maximum degree 3 gives four sums a row, for
  // degrees 0 to 3, so row 0 takes elements 0 to 3 and row 1 takes 4 to 7.
  auto row_sums = [&](std::size_t i) { return Row(d.begin() + 4 * i, d.begin() + 4 * i + 4); };
  EXPECT_EQ(run_ok(s, rows, {"--format", "csv", "--degrees", "--tol", "1"}),
            "row,value,degree_0,degree_1,degree_2,degree_3\n"
            "1," + text(v[0]) + "," + comma_list(row_sums(0)) + "\n"
            "2," + text(v[1]) + "," + comma_list(row_sums(1)) + "\n");
  EXPECT_EQ(run_ok(s, rows, {"--format", "json", "--degrees", "--tol", "1"}),
            "{\"values\":[" + comma_list(v) + "],\"degree_sums\":[[" + comma_list(row_sums(0)) +
                "],[" + comma_list(row_sums(1)) + "]]}\n");
}

// ---- per-degree sums and the convergence remark ----------------------------------------------

TEST_F(Command, DegreeSumsAddUpToTheValueBitForBit) {
  const SeriesParameters s{10, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}};
  const Rows rows{{1.1695, 1.1456, 1.0327}, {0.01, 0.02, 0.03}, {4, 3, 2}, {-0.5, 0.25, 1}};
  std::vector<std::string> args = series_args(s, dir.write("y.csv", comma_rows(rows)));
  args.push_back("--degrees");
  const ToolResult r = run_tool(dir, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> want = engine_values(s, rows), sums = engine_degree_sums(s, rows);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row fields = read_numbers(lines[i], ' ');
    // Maximum degree 10 gives eleven sums, degrees 0 to 10, and the value before them makes twelve
    // fields. The assertion also protects the indexing below.
    ASSERT_EQ(fields.size(), 12u) << lines[i];
    double total = 0.0;
    // Floating-point addition depends on its order, so the sums are added from degree 0 upwards,
    // starting at zero. Adding them in another order could differ in the last bits and fail the
    // comparison.
    for (std::size_t k = 1; k < fields.size(); ++k) total = fields[k] + total;
    EXPECT_EQ(bits({total}), bits({fields[0]})) << "row " << i + 1;
    EXPECT_EQ(bits({fields[0]}), bits({want[i]})) << "row " << i + 1;
    // Skips the value in field 0 and compares the other eleven with this row's stretch of the flat
    // vector: row 2, for instance, starts at element 22.
    EXPECT_EQ(bits(Row(fields.begin() + 1, fields.end())),
              bits(Row(sums.begin() + 11 * i, sums.begin() + 11 * i + 11)))
        << "row " << i + 1;
  }
}

TEST_F(Command, RemarksOnRowsWhoseLastDegreeStillMatters) {
  // Small y: degree 10 adds far less than 1e-10 of the value. Large y: far more.
  const SeriesParameters s{10, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}};
  const std::string y = dir.write("y.csv", "# small, large, small\n0.01,0.02,0.03\n\n4,3,2\n"
                                           "0.001,0.001,0.001\n");
  std::vector<std::string> args = series_args(s, y);
  args.push_back("--degrees");
  const ToolResult r = run_tool(dir, args);
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> remarks = lines_of(r.err);
  ASSERT_EQ(remarks.size(), 1u) << r.err;
  // rfind with position 0 succeeds only if the text starts with the pattern. The measured share
  // after "up to" is left out of both checks, so its digits are not fixed here.
  EXPECT_EQ(remarks[0].rfind("serix: 1 row whose degree 10 still adds more than --tol 1e-10 of "
                             "the value (up to ",
                             0),
            0u)
      << remarks[0];
  EXPECT_NE(remarks[0].find("): row 2 (line 4); a larger --max-degree may change it."),
            std::string::npos)
      << remarks[0];
  EXPECT_EQ(lines_of(r.out).size(), 3u);

  // A looser tolerance silences the remark but must leave standard output as it was: --tol governs
  // only what is said on standard error.
  args.insert(args.end(), {"--tol", "0.5"});
  const ToolResult loose = run_tool(dir, args);
  EXPECT_EQ(loose.status, 0);
  EXPECT_EQ(loose.err, "");
  EXPECT_EQ(loose.out, r.out);

  // Many such rows make one line, as every remark on rows does: the first five, then a count.
  std::string many = "0.01,0.02,0.03\n";
  // The file has eight rows, the first small and rows 2 to 8 large. Of those seven, rows 2 to 6
  // are listed and rows 7 and 8 become "2 more". Without comments or blank lines, row and line
  // numbers agree.
  for (int i = 0; i < 7; ++i) many += "4,3,2\n";
  // The arguments are built afresh, which drops the --tol 0.5 added above, so the default of 1e-10
  // applies again.
  args = series_args(s, dir.write("many.csv", many));
  args.push_back("--degrees");
  const ToolResult crowd = run_tool(dir, args);
  EXPECT_EQ(crowd.status, 0);
  const std::vector<std::string> one = lines_of(crowd.err);
  ASSERT_EQ(one.size(), 1u) << crowd.err;
  EXPECT_EQ(one[0].rfind("serix: 7 rows whose degree 10 still adds", 0), 0u) << one[0];
  EXPECT_NE(one[0].find("): rows 2 (line 2), 3 (line 3), 4 (line 4), 5 (line 5), 6 (line 6) and "
                        "2 more; a larger --max-degree may change them."),
            std::string::npos)
      << one[0];
}

// ---- threads ---------------------------------------------------------------------------------

TEST_F(Command, ValuesDoNotDependOnTheThreadCount) {
  // 100 rows make several chunks, so the threads really share the work.
  std::mt19937_64 gen(7);
  // Together with the fixed seed above, this gives the same positive rows on every run of a given
  // build.
  std::uniform_real_distribution<double> u(0.05, 2.5);
  Rows rows(100, Row(3));
  for (Row &r : rows)
    for (double &v : r) v = u(gen);
  const SeriesParameters s{9, 1.5, {0.75}, {2.5}, {0.6, 0.4, 0.2}};
  // The single-threaded output is the reference. Its values are checked against the engine first;
  // the other runs are then compared with it as whole text, which covers the printed degree sums
  // too.
  const std::string one = run_ok(s, rows, {"--degrees", "--tol", "1", "--threads", "1"});
  EXPECT_EQ(bits(plain_values(one)), bits(engine_values(s, rows)));
  for (const char *threads : {"2", "3", "8"})
    EXPECT_EQ(run_ok(s, rows, {"--degrees", "--tol", "1", "--threads", threads}), one)
        << threads << " threads";
}

// The budget chooses how the engine works (a plan, or the traversal re-run per group of
// rows), never what it computes.
TEST_F(Command, ValuesDoNotDependOnTheMemoryBudget) {
  const Rows rows = {{0.5, 0.75, 1.25, 0.3}, {1.5, 0.2, 0.9, 1.1}, {0.1, 0.1, 0.1, 0.1}};
  const SeriesParameters s{16, 2.0, {1.5}, {3.0}, {0.6, 0.4, 0.2, 0.5}};
  const std::string free_run = run_ok(s, rows, {"--degrees", "--tol", "1"});
  EXPECT_EQ(bits(plain_values(free_run)), bits(engine_values(s, rows)));
  // Covers each way to write a budget: a size with a suffix, with or without a decimal point, a
  // fraction between 0 and 1, and a plain number of bytes. The suffixes are binary, so 2M is
  // 2097152 bytes and 3000000 is the larger budget.
  for (const char *memory : {"2M", "1.5M", "0.5", "3000000"})
    EXPECT_EQ(run_ok(s, rows, {"--degrees", "--tol", "1", "--memory", memory}), free_run)
        << "--memory " << memory;
}

// The older spellings --max and --degrees are the same options as --max-degree and
// --degree-sums.
TEST_F(Command, OlderOptionSpellingsGiveTheSameOutput) {
  const SeriesParameters s{7, 2.0, {1.5}, {3.0}, {0.5, 0.3, 0.1}};
  const std::string y = dir.write("y.csv", comma_rows({{1, 2, 3}, {0.5, 0.25, 0.125}}));
  // The arguments are spelled out by hand, since the option names themselves are what varies
  // between runs.
  auto run = [&](const char *max, const char *sums) {
    const ToolResult r = run_tool(dir, {max, "7", "--alpha", "2", "--p", "1.5", "--q", "3", "--x",
                                        "0.5,0.3,0.1", "--y", y, sums, "--tol", "1",
                                        "--format", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string canonical = run("--max-degree", "--degree-sums");
  // Makes sure the reference really holds degree sums; otherwise the comparisons below could pass
  // on outputs that all lack them.
  EXPECT_NE(canonical.find("\"degree_sums\""), std::string::npos) << canonical;
  EXPECT_EQ(run("--max", "--degrees"), canonical);
  // Old and new spellings may be mixed in one command.
  EXPECT_EQ(run("--max-degree", "--degrees"), canonical);
}

// ---- help ------------------------------------------------------------------------------------

TEST_F(Command, HelpExplainsEveryOptionWithAnExample) {
  // Help needs none of the required options, exits with status 0 and goes to standard output,
  // leaving standard error empty.
  const ToolResult r = run_tool(dir, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Only the presence of each piece of text is checked, not its order or wording, so the help can
  // be rephrased as long as these strings stay. An option added to the program has to be added
  // here by hand to be covered.
  for (const char *word : {"--max-degree", "--alpha", "--p", "--q", "--x", "--y", "--format",
                           "--degree-sums", "--tol", "--threads", "--extended", "--strict",
                           "1e308", "Example:", "Exit status", "serix --max-degree 10"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

} // namespace
} // namespace srx::test
