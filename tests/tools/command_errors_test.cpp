// Bad input to the serix program: each case ends with its exit status (1 for data, 2 for
// usage), a message on standard error that says what and where, and nothing at all on standard
// output, even when the fault comes after rows that could have been evaluated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escaped_text.h"
#include "tool_process.h"

namespace srx::test {
namespace {

using namespace std::string_literals;

// Every line of a message is printable UTF-8: nothing the user's data holds reaches the
// terminal raw.
void expect_printable(const std::string &err) {
  std::size_t start = 0;
  for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_TRUE(cli::is_printable(err.substr(start, end - start))) << cli::printable(err);
  EXPECT_EQ(start, err.size()) << "the message ends with a line end";
}

struct ErrorCase {
  const char *name;
  std::vector<std::string> args; // "{Y}" stands for the file holding `y`, "{DIR}" for its directory
  std::string y;                 // contents of the file {Y}; also fed to standard input
  int status;
  std::string message; // expected within standard error; "{Y}" as above
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

class BadInput : public ::testing::TestWithParam<ErrorCase> {
protected:
  ScratchDir dir;
};

TEST_P(BadInput, FailsWithItsMessageAndNoOutput) {
  const ErrorCase &c = GetParam();
  const std::string y = dir.write("y.txt", c.y);
  auto fill = [&](const std::string &s) {
    return replace_all(replace_all(s, "{Y}", y), "{DIR}", dir.path().string());
  };
  std::vector<std::string> args;
  for (const std::string &a : c.args) args.push_back(fill(a));
  const ToolResult r = run_tool(dir, args, c.y);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(fill(c.message)), std::string::npos) << "standard error:\n" << r.err;
  expect_printable(r.err);
  if (c.status == 2) {
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
}

// The arguments of a good request, with `y` for --y and `more` appended.
std::vector<std::string> request(const std::string &y = "{Y}", std::vector<std::string> more = {}) {
  std::vector<std::string> a{"--max", "6", "--alpha", "2", "--p", "1.5", "--q", "3",
                             "--x",   "0.5,0.3,0.1", "--y", y};
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// `request` with option `name` given `value` instead (or added), and `more` appended.
std::vector<std::string> with(const std::string &name, const std::string &value,
                              std::vector<std::string> more = {}) {
  std::vector<std::string> a = request("{Y}", std::move(more));
  for (std::size_t i = 0; i + 1 < a.size(); ++i)
    if (a[i] == name) {
      a[i + 1] = value;
      return a;
    }
  a.insert(a.end(), {name, value});
  return a;
}

std::vector<std::string> without(const std::string &name) {
  std::vector<std::string> a = request();
  for (std::size_t i = 0; i + 1 < a.size(); ++i)
    if (a[i] == name) a.erase(a.begin() + static_cast<long>(i), a.begin() + static_cast<long>(i) + 2);
  return a;
}

const char *const good_rows = "1,2,3\n0.5,0.5,0.5\n";

std::string repeated(const std::string &line, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += line;
  return s;
}
const std::string many_rows = repeated("1,2,3\n", 1100);

const ErrorCase data_errors[] = {
    {"malformed_number", request(), "1,2,3\n1,2x,3\n", 1, "{Y}:2:3: malformed number '2x'"},
    {"malformed_after_comments", request(), "# Y\n\n1 2 3\n4 5 abc\n", 1,
     "{Y}:4:5: malformed number 'abc'"},
    {"malformed_on_stdin", request("-"), "0.1 0.2 0.3\n0.1 0.2 0.3 .\n", 1,
     "standard input:2:13: malformed number '.'"},
    {"empty_value", request(), "1,,3\n", 1, "{Y}:1:3: missing number"},
    {"trailing_comma", request(), "1,2,3,\n", 1, "{Y}:1:7: missing number"},
    {"out_of_range", request(), "1 1e400 3\n", 1,
     "{Y}:1:3: number outside the range of a double '1e400'"},
    {"not_finite", request(), "1 nan 3\n", 1, "{Y}:1:3: number that is not finite 'nan'"},
    // A row that is too long is reported at its first extra value, one that is too short where
    // its next value is missing.
    {"ragged_row", request(), "1 2 3\n\n4 5 6 7\n", 1,
     "{Y}:3:7: row has 4 values, but the first row (line 1) has 3"},
    {"row_too_short", request(), "1 2 3\n4 5  \n", 1,
     "{Y}:2:4: row has 2 values, but the first row (line 1) has 3"},
    // Every row holds one value for each eigenvalue of x: no fewer, and no more either.
    {"row_shorter_than_x", request(), "# two values only\n1 2\n1 2\n", 1,
     "{Y}:2:4: row has 2 values; a row of Y must hold 3 values, one for each eigenvalue of x"},
    {"row_longer_than_x", request(), "1 2 3 4\n", 1,
     "{Y}:1:7: row has 4 values; a row of Y must hold 3 values, one for each eigenvalue of x"},
    // Lines end at LF, CR LF and a lone CR, so the faulty line is counted the same in each.
    {"fault_after_lone_cr", request(), "1,2,3\r1,2x,3\r", 1, "{Y}:2:3: malformed number '2x'"},
    {"fault_after_cr_then_crlf", request(), "1,2,3\r\r\n1,2,3\r1,2x,3", 1,
     "{Y}:4:3: malformed number '2x'"},
    {"lone_cr_rows_of_other_length", request(), "1 2 3\r4 5\r", 1,
     "{Y}:2:4: row has 2 values, but the first row (line 1) has 3"},
    // Only a first line of names is a header: a number among names, names after the first
    // data line, inf and nan (numbers refused) and a second line of names are faults.
    {"number_among_names", request(), "y1,2,y3\n1,2,3\n", 1, "{Y}:1:1: malformed number 'y1'"},
    {"names_after_data", request(), "1,2,3\ny1,y2,y3\n", 1, "{Y}:2:1: malformed number 'y1'"},
    {"two_header_lines", request(), "a,b,c\ny1,y2,y3\n1,2,3\n", 1,
     "{Y}:2:1: malformed number 'y1'"},
    {"infinities_are_no_header", request(), "inf,nan,inf\n1,2,3\n", 1,
     "{Y}:1:1: number that is not finite 'inf'"},
    // Bytes that are not printable text are quoted escaped.
    {"control_bytes", request(), "1,2\x01x,3\n"s, 1, "{Y}:1:3: malformed number '2\\x01x'"},
    {"terminal_escape", request(), "1,\x1b[2J\x1b[31m,3\n"s, 1,
     "{Y}:1:3: malformed number '\\x1B[2J\\x1B[31m'"},
    {"not_utf8", request(), "1 2 \xC3(\n"s, 1, "{Y}:1:5: malformed number '\\xC3('"},
    {"bidirectional_override", request(), "1 2 3\u202E4\n"s, 1,
     "{Y}:1:5: malformed number '3\\u{202E}4'"},
    {"quote_and_backslash", request(), "1 2 'a\\\n"s, 1, "{Y}:1:5: malformed number '\\'a\\\\'"},
    {"long_token_cut", request(), "1 2 "s + std::string(100, '7') + "x\n", 1,
     "{Y}:1:5: malformed number '" + std::string(40, '7') + "'... (101 bytes)"},
    {"utf16_with_byte_order_mark", request(), "\xFF\xFE" "1\0,\0" "2\0,\0" "3\0\n\0"s, 1,
     "{Y}:1:1: the text is UTF-16 (byte-order mark \\xFF\\xFE); write the rows as ASCII or "
     "UTF-8 text"},
    {"utf16_without_byte_order_mark", request(), "1\0,\0" "2\0,\0" "3\0\n\0"s, 1,
     "{Y}:1:1: malformed number '1\\x00'"},
    {"file_name_with_controls", request("{DIR}/a\x1b[2Jb.csv"), "", 1,
     "cannot open {DIR}/a\\x1B[2Jb.csv: No such file or directory"},
    {"missing_file", request("{DIR}/absent.csv"), "", 1,
     "cannot open {DIR}/absent.csv: No such file or directory"},
    {"directory", request("{DIR}"), "", 1, "cannot read {DIR}: it is a directory"},
};

const ErrorCase usage_errors[] = {
    {"empty_x", with("--x", ""), good_rows, 2, "--x must hold at least one eigenvalue"},
    {"malformed_x", with("--x", "0.5,0.3x"), good_rows, 2,
     "--x: malformed number '0.5,0.3x' at column 5"},
    {"x_missing", without("--x"), good_rows, 2, "--x is required"},
    {"y_missing", without("--y"), good_rows, 2, "--y is required"},
    {"negative_max", with("--max", "-1"), good_rows, 2, "--max-degree must be 0 or more, got -1"},
    {"fractional_max", with("--max", "2.5"), good_rows, 2, "--max-degree: not a whole number '2.5'"},
    {"max_too_large_for_an_int", with("--max", "99999999999"), good_rows, 2,
     "--max-degree must be at most 2147483645, got 99999999999"},
    {"max_beyond_the_engine", with("--max", "2147483647"), good_rows, 2,
     "--max-degree must be at most 2147483645, got 2147483647"},
    {"max_beyond_numbering", with("--max", "100000"), good_rows, 2,
     "--max-degree 100000 with 3 eigenvalues needs more than 96 GiB of working storage"},
    // About 50 GiB for each of 1024 threads (1100 rows make as many chunks): more than any
    // machine this runs on.
    {"max_beyond_memory", with("--max", "65000", {"--threads", "1024"}), many_rows.c_str(), 2,
     " of working storage, more than the "},
    {"memory_below_the_smallest_way", with("--max", "30", {"--memory", "64K"}), good_rows, 2,
     "--max-degree 30 with 3 eigenvalues needs at least "},
    {"memory_budget_named", with("--max", "30", {"--memory", "64K"}), good_rows, 2,
     "more than the budget of 64 KiB (--memory)"},
    {"malformed_memory", with("--memory", "lots"), good_rows, 2,
     "--memory must be a number of bytes with an optional K, M, G or T suffix, or a fraction "
     "between 0 and 1, not 'lots'"},
    {"malformed_alpha", with("--alpha", "two"), good_rows, 2, "--alpha: malformed number 'two'"},
    {"infinite_alpha", with("--alpha", "inf"), good_rows, 2,
     "--alpha: number that is not finite 'inf'"},
    {"nan_alpha", with("--alpha", "nan"), good_rows, 2, "--alpha: number that is not finite 'nan'"},
    {"max_given_twice", request("{Y}", {"--max-degree", "7"}), good_rows, 2,
     "--max-degree was given 2 times (--max is the same option); give it once"},
    {"alpha_given_twice", request("{Y}", {"--alpha", "1"}), good_rows, 2,
     "--alpha was given 2 times; give it once"},
    {"malformed_p", with("--p", "1.5,,2"), good_rows, 2,
     "--p: missing number '1.5,,2' at column 5"},
    {"bad_format", with("--format", "xml"), good_rows, 2,
     "--format must be plain, csv or json, not 'xml'"},
    {"zero_threads", with("--threads", "0"), good_rows, 2,
     "--threads must be between 1 and 1024, not 0"},
    {"tol_without_degrees", with("--tol", "1e-6"), good_rows, 2,
     "--tol needs --degree-sums or --extended"},
    {"degrees_and_extended", request("{Y}", {"--degree-sums", "--extended"}), good_rows, 2,
     "--degree-sums excludes --extended"},
    {"negative_tol_extended", request("{Y}", {"--extended", "--tol", "-1e-3"}), good_rows, 2,
     "--tol must be 0 or more, not -1e-3"},
    {"negative_tol", request("{Y}", {"--degrees", "--tol", "-1"}), good_rows, 2,
     "--tol must be 0 or more, not -1"},
    {"unknown_option", request("{Y}", {"--bogus"}), good_rows, 2,
     "The following argument was not expected: --bogus"},
    // A usage error is reported before Y is read, so a bad Y does not mask it.
    {"usage_before_data", with("--alpha", "inf"), "not a number\n", 2,
     "--alpha: number that is not finite 'inf'"},
};

const auto by_name = [](const auto &info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Data, BadInput, ::testing::ValuesIn(data_errors), by_name);
INSTANTIATE_TEST_SUITE_P(Usage, BadInput, ::testing::ValuesIn(usage_errors), by_name);

// Standard input that cannot be read is an error, not an input without rows.
TEST(StandardInput, ThatCannotBeReadIsADataError) {
  const struct {
    StandardInput kind;
    const char *message;
  } cases[] = {
      {StandardInput::directory, "serix: cannot read standard input: it is a directory\n"},
      {StandardInput::closed, "serix: cannot read standard input: it is not open"},
  };
  ScratchDir dir;
  for (const auto &c : cases) {
    const ToolResult r = run_tool(dir, request("-"), "", c.kind);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
}

// An input without rows is valid: no values, and a remark that there were none.
TEST(StandardInput, WithoutRowsGivesNoValuesAndSaysSo) {
  ScratchDir dir;
  for (const char *text : {"", "# only a comment\r\n\r\n", "\r\r\n \t\n"}) {
    const ToolResult r = run_tool(dir, request("-", {"--format", "json"}), text);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"values\":[]}\n");
    EXPECT_EQ(r.err, "serix: standard input: 0 rows\n");
  }
  const std::string y = dir.write("empty.csv", "");
  const ToolResult r = run_tool(dir, request(y));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "serix: " + y + ": 0 rows\n");
}

} // namespace
} // namespace srx::test
