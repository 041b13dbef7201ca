// The program's one-argument series and growing degree: --one-argument prints the engine's pFq
// bit for bit (one line per --scale factor), --extended --tol needs no --max-degree and pays
// only for the degree it reaches, --extended --scale prints the engine's curve (t x, y) for every
// row of Y, and each misuse is a usage error that says what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <serix/serix_extended.hpp>
#include <serix/serix_holonomic.hpp>

#include "tool_cases.h"
#include "tool_process.h"

namespace srx::test {
namespace {

// Holds the command-line tool to the library: most tests compute the expected numbers by calling
// the engine in this process, run the tool with the same parameters, read its output back and
// compare bits. The others pass unusable options or factors and expect a telling message on
// standard error, nothing on standard output, and a status of 2 for usage errors or 1 for bad file
// contents and a series that does not converge. The fixture gives each test its own scratch
// directory, in which the input files are written.
class OneArgument : public ::testing::Test {
protected:
  ScratchDir dir;
  ToolResult run(const std::vector<std::string> &args, const std::string &input = "") {
    return run_tool(dir, args, input);
  }
};

TEST_F(OneArgument, PrintsTheEnginesValueAtEachFactor) {
  const Row p{2.0}, q{7.5}, x{0.6, 0.35, 0.15};
  const std::vector<double> t{0.0, 1.0, 2.5, 10.0};
  // unbounded_degree matches a command line without --max-degree, so the tolerance alone ends the
  // sum. The counts after p and q and the final 3 must agree with the lengths of p, q and x, since
  // only bare pointers are passed.
  const SeriesDefinition s{unbounded_degree, 2.0, p.data(), 1, q.data(), 1, 3};
  std::vector<ExtendedValue> want(t.size());
  ExtendedOptions o;
  o.tol = 1e-13;
  ASSERT_EQ(pfq_curve(s, x.data(), t.data(), t.size(), want.data(), o), Status::ok);
  const ToolResult r = run({"--one-argument", "--alpha", "2", "--p", "2", "--q", "7.5", "--x",
                            comma_list(x), "--tol", "1e-13", "--scale", comma_list(t)});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> got = plain_values(r.out);
  ASSERT_EQ(got.size(), t.size());
  // Compared as bits because == on doubles would take 0.0 for -0.0 and would never match two NaNs.
  for (std::size_t j = 0; j < t.size(); ++j) EXPECT_EQ(bits({got[j]}), bits({want[j].value})) << j;

  // Without --scale the tool is held to pfq at X itself, not to pfq_curve at a factor of 1.
  ExtendedValue one;
  const double *row = x.data();
  ASSERT_EQ(pfq(s, &row, 1, &one, o), Status::ok);
  const ToolResult single = run({"--one-argument", "--alpha", "2", "--p", "2", "--q", "7.5",
                                 "--x", comma_list(x), "--tol", "1e-13"});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(bits(plain_values(single.out)), bits({one.value}));
}

// --scale FILE (one factor a line, the text rules of Y: comments, blank lines, CR LF, a
// header) and --scale - (standard input) give the same bits as the list.
TEST_F(OneArgument, ScaleFromAFileOrStandardInputIsTheList) {
  const std::vector<std::string> base{"--one-argument", "--alpha", "2", "--p", "2", "--q", "7.5",
                                      "--x", "0.6,0.35,0.15", "--tol", "1e-13", "--scale"};
  // Works because --scale is the last entry of base, so the appended string becomes its value. The
  // copy keeps base unchanged for the next call.
  auto with = [&base](const std::string &scale) {
    std::vector<std::string> args = base;
    args.push_back(scale);
    return args;
  };
  const ToolResult listed = run(with("0,1,2.5,10"));
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The header t, the comment line, the blank line and the CR LF endings must all drop out,
  // leaving the same four factors as the list.
  const std::string file = dir.write("t.txt", "t\r\n# the factors\r\n0\r\n1\r\n\r\n2.5\r\n10\r\n");
  const ToolResult from_file = run(with(file));
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(bits(plain_values(from_file.out)), bits(plain_values(listed.out)));
  const ToolResult from_stdin = run(with("-"), "0\n1\n2.5\n10\n");
  ASSERT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(bits(plain_values(from_stdin.out)), bits(plain_values(listed.out)));

  struct Bad {
    const char *text, *message;
  };
  for (const Bad &b : {Bad{"1\n-2\n", ":2: --scale must hold finite numbers >= 0, got -2"},
                       Bad{"1\nnan\n", ":2:1: number that is not finite 'nan'"},
                       Bad{"# none\n", "holds no factors for --scale"},
                       Bad{"1,2\n", ":1:"}}) {
    const ToolResult r = run(with(dir.write("bad.txt", b.text)));
    // Bad contents of a file give status 1, whereas the same kind of bad value written in the
    // argument itself gives 2, as the misuse test below expects.
    EXPECT_EQ(r.status, 1) << b.text;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

// --digits with --one-argument: 1F1(2; 3; -40) = (1 - 41 e^-40) / 800 cancels about 20 digits
// in double; 14 asked for are printed, as the engine gives them.
TEST_F(OneArgument, DigitsWhereTheTermsCancel) {
  const Row p{2.0}, q{3.0}, x{-40.0};
  const SeriesDefinition s{250, 2.0, p.data(), 1, q.data(), 1, 1};
  ExtendedOptions o;
  o.digits = 14;
  ExtendedValue want;
  const double *row = x.data();
  ASSERT_EQ(pfq(s, &row, 1, &want, o), Status::ok);
  // Checks the engine against the closed form before the tool is checked against the engine. A
  // tolerance of 2e-18 on 0.00125 is a relative error of 1.6e-15, tighter than the 14 digits asked
  // for.
  EXPECT_NEAR(want.value, 0.001249999999999999782271844, 2e-18);
  const ToolResult r = run({"--one-argument", "--max-degree", "250", "--alpha", "2", "--p", "2", "--q", "3",
                            "--x", "-40", "--digits", "14"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bits(plain_values(r.out)), bits({want.value}));
}

// --extended --scale: one line per row of Y and factor, row after row, the engine's values along
// the curve bit for bit; the factors from a file give the same lines.
TEST_F(OneArgument, ExtendedAlongACurveIsTheEnginesCurve) {
  const Row p{1.5}, q{3.5, 2.0}, x{0.9, 0.5, 0.2};
  const Rows ys = {{1.2, 0.4, 2.2}, {-1.5, -0.5, -1.0}};
  const std::vector<double> t{0.0, 1.0, 2.5};
  const SeriesDefinition s{60, 2.0, p.data(), 1, q.data(), 2, 3};
  // Entry i * 3 + j is row i at factor j: want[4] is the second row at factor 1.
  std::vector<ExtendedValue> want(ys.size() * t.size());
  const double *rows[2] = {ys[0].data(), ys[1].data()};
  ASSERT_EQ(evaluate_extended_curve(s, x.data(), rows, 2, t.data(), t.size(), want.data()),
            Status::ok);
  // Y comes from standard input here, so the factors can only come from the list or a file; asking
  // for both from standard input is a usage error.
  const std::vector<std::string> base{"--extended", "--max-degree", "60", "--alpha", "2",
                                      "--p", "1.5", "--q", "3.5,2", "--x", comma_list(x),
                                      "--y", "-", "--scale"};
  std::vector<std::string> listed = base, filed = base;
  listed.push_back(comma_list(t));
  filed.push_back(dir.write("t.txt", "0\n1\n2.5\n"));
  for (const auto &args : {listed, filed}) {
    const ToolResult r = run(args, "1.2 0.4 2.2\n-1.5 -0.5 -1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> got = plain_values(r.out);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(bits({got[k]}), bits({want[k].value})) << k;
  }
}

TEST_F(OneArgument, ExtendedWithATolerancePaysForTheDegreeReached) {
  // A ceiling of 10^8 degrees (storage for it would be gigabytes) or none at all: the row stops
  // near degree 40 either way, with the value of the engine's evaluation at that degree.
  for (const std::vector<std::string> &ceiling :
       {std::vector<std::string>{"--max-degree", "100000000"}, std::vector<std::string>{}}) {
    std::vector<std::string> args{"--extended", "--tol", "1e-12", "--alpha", "2", "--x", "3",
                                  "--y", "-", "--format", "csv"};
    args.insert(args.end(), ceiling.begin(), ceiling.end());
    const ToolResult r = run(args, "3\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Row fields = read_numbers(lines_of(r.out).at(1), ',');
    const int degree = static_cast<int>(fields.at(5));
    EXPECT_LT(degree, 60);
    const double x = 3.0, y = 3.0;
    const double *row = &y;
    ExtendedValue at;
    // Evaluates again with the reached degree as the maximum and no tolerance. Equal bits show
    // that stopping early gives the same sum as asking for that degree from the start.
    ASSERT_EQ(evaluate_extended(SeriesDefinition{degree, 2.0, nullptr, 0, nullptr, 0, 1}, &x,
                                &row, 1, &at),
              Status::ok);
    EXPECT_EQ(bits({fields.at(1)}), bits({at.value}));
  }
}

TEST_F(OneArgument, MisuseIsAUsageErrorThatSaysWhy) {
  // Valid as far as it goes but without a degree or tolerance, so each case adds the options that
  // make it wrong.
  const std::vector<std::string> base{"--alpha", "2", "--x", "1"};
  struct Case {
    std::vector<std::string> extra;
    int status;
    const char *message;
  };
  // A tolerance of 0 does not replace --max-degree. A factor file that cannot be found is a usage
  // error with status 2; only the last case gives 1, since its options are in order and it is the
  // series that fails.
  const std::vector<Case> cases = {
      {{"--y", "-"}, 2, "--max-degree is required, unless --tol > 0"},
      {{"--extended", "--tol", "0", "--y", "-"}, 2, "--max-degree is required"},
      {{"--max-degree", "5", "--scale", "1", "--y", "-"}, 2,
       "--scale needs --one-argument or --extended"},
      {{"--extended", "--max-degree", "5", "--scale", "-", "--y", "-"}, 2,
       "cannot both read standard input"},
      {{"--extended", "--max-degree", "5", "--scale", "1,-1", "--y", "-"}, 2,
       "--scale must hold finite"},
      {{"--one-argument", "--max-degree", "5", "--scale", "1,-1"}, 2, "--scale must hold finite"},
      {{"--one-argument", "--max-degree", "5", "--scale", "nan"}, 2, "--scale"},
      {{"--one-argument", "--max-degree", "5", "--y", "-"}, 2, "--y is not used"},
      {{"--one-argument", "--max-degree", "5", "--digits", "16"}, 2, "--digits must be between"},
      {{"--one-argument", "--max-degree", "5", "--scale", "no-such-file"}, 2, "--scale"},
      {{"--max-degree", "5", "--gradient", "--y", "-"}, 2, "--gradient needs --one-argument"},
      // 3F0 diverges: no degree reaches the tolerance.
      {{"--one-argument", "--p", "1,1,1", "--tol", "1e-12", "--memory", "64M"}, 1,
       "does not converge"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // The input is a valid row of Y, so the cases with --y - cannot fail for want of data.
    const ToolResult r = run(args, "1\n");
    EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

// --method holonomic (and auto past the series' reach) prints the method's values, bit for bit
// those of the engine's pfq_holonomic that every front end calls; misuse names the reason.
TEST_F(OneArgument, TheHolonomicMethodPrintsTheEnginesValues) {
  const Row p{3.0}, q{8.0}, x{50.0, 40.0, 30.0, 25.0, 20.0};
  const std::vector<double> t{0.0, 0.5, 1.0};
  const double *row = x.data();
  // The call is given pointers into p, q, x and t, with their lengths set by hand, so those arrays
  // must outlive it and the counts must match them.
  PfqCall call;
  call.p = p.data();
  call.q = q.data();
  call.np = call.nq = 1;
  call.n = 5;
  call.xs = &row;
  call.nx = 1;
  call.scales = t.data();
  call.nt = 3;
  call.tol = 1e-10;
  std::vector<ExtendedValue> want(t.size());
  // Starts at 0 so that the -1 expected below, which goes with a call where nothing failed, must
  // have been written by the call.
  int failed = 0;
  HolonomicOutcome why{};
  ASSERT_EQ(pfq_holonomic(call, want.data(), failed, why), Status::ok);
  ASSERT_EQ(failed, -1);
  // auto must give the same bits and the same degree mark as holonomic, which shows that it chose
  // that method for this X.
  for (const char *method : {"holonomic", "auto"}) {
    const ToolResult r = run({"--one-argument", "--alpha", "2", "--p", "3", "--q", "8", "--x",
                              comma_list(x), "--tol", "1e-10", "--scale", comma_list(t),
                              "--method", method, "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), t.size() + 1);
    for (std::size_t j = 0; j < t.size(); ++j) {
      const Row fields = read_numbers(lines[j + 1], ',');
      // Field 2 is log_abs. The degree of -1 in field 5 is what marks a value that did not come
      // from summing the series; the series run below must give a positive degree there.
      EXPECT_EQ(bits({fields.at(2)}), bits({want[j].log_abs})) << method << " " << j;
      EXPECT_EQ(fields.at(5), -1.0) << "degree";
    }
  }
  // --method series sums the series instead (degree > 0) at a point it still reaches.
  const ToolResult s = run({"--one-argument", "--alpha", "2", "--p", "3", "--q", "8", "--x",
                            "5,4,3,2.5,2", "--tol", "1e-10", "--method", "series", "--format",
                            "csv"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_GT(read_numbers(lines_of(s.out).at(1), ',').at(5), 0.0);
}

// --gradient prints each value's d log|value| / dx_k, bit for bit the engine's: the series'
// (pfq_curve_gradient, at each factor's t X) and the holonomic method's (pfq_holonomic, with
// its error estimate), in each format.
TEST_F(OneArgument, TheGradientIsTheEnginesByEitherMethod) {
  const Row p{1.5}, q{4.0}, x{0.9, 0.4};
  const std::vector<double> t{0.0, 1.0, 3.0};
  const SeriesDefinition s{unbounded_degree, 2.0, p.data(), 1, q.data(), 1, 2};
  std::vector<ExtendedValue> values(t.size());
  ExtendedOptions o;
  o.tol = 1e-13;
  // The curve has to be evaluated first, because its values are then passed to pfq_curve_gradient.
  ASSERT_EQ(pfq_curve(s, x.data(), t.data(), t.size(), values.data(), o), Status::ok);
  // Two derivatives for each factor, factor after factor: the one by x_k (k from 0) at factor j is
  // want[2 * j + k].
  std::vector<double> want(t.size() * 2);
  ASSERT_EQ(pfq_curve_gradient(s, x.data(), t.data(), t.size(), values.data(), want.data()),
            Status::ok);
  const std::vector<std::string> series{"--one-argument", "--alpha", "2", "--p", "1.5", "--q", "4",
                                        "--x", comma_list(x), "--tol", "1e-13", "--scale",
                                        comma_list(t), "--gradient"};
  const ToolResult plain = run(series);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<std::string> lines = lines_of(plain.out);
  ASSERT_EQ(lines.size(), t.size());
  for (std::size_t j = 0; j < t.size(); ++j) {
    const Row fields = read_numbers(lines[j], ' ');
    // Plain output puts the value first and then one derivative for each of the two variables.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(bits({fields[1], fields[2]}), bits({want[2 * j], want[2 * j + 1]})) << j;
  }
  std::vector<std::string> csv = series;
  csv.insert(csv.end(), {"--format", "csv"});
  const ToolResult c = run(csv);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(lines_of(c.out).at(0),
            "row,value,log_abs,sign,error,degree,converged,log_error,gradient_1,gradient_2");
  EXPECT_EQ(bits({read_numbers(lines_of(c.out).at(3), ',').at(9)}), bits({want[5]}));

  // The holonomic method past the series' reach, its error estimate the last column.
  const Row xh{50.0, 40.0, 30.0, 25.0, 20.0}, ph{3.0}, qh{8.0};
  const double *row = xh.data();
  PfqCall call;
  call.p = ph.data();
  call.q = qh.data();
  call.np = call.nq = 1;
  call.n = 5;
  call.xs = &row;
  call.nx = 1;
  call.tol = 1e-10;
  // The gradient is asked for by this flag, and the call below also gets the places to write it: g
  // with one entry for each of the five variables, and one error estimate for the row.
  call.gradient = true;
  ExtendedValue value{};
  double g[5], error = 0.0;
  int failed = 0;
  HolonomicOutcome why{};
  ASSERT_EQ(pfq_holonomic(call, &value, failed, why, g, &error), Status::ok);
  const ToolResult h = run({"--one-argument", "--alpha", "2", "--p", "3", "--q", "8", "--x",
                            comma_list(xh), "--tol", "1e-10", "--method", "holonomic",
                            "--gradient", "--format", "csv"});
  ASSERT_EQ(h.status, 0) << h.err;
  ASSERT_EQ(lines_of(h.out).size(), 2u);
  EXPECT_NE(lines_of(h.out)[0].find(",gradient_5,gradient_error"), std::string::npos);
  const Row fields = read_numbers(lines_of(h.out)[1], ',');
  // The eight columns of a run without --gradient, then five derivatives and the error estimate: 8
  // + 5 + 1 = 14.
  ASSERT_EQ(fields.size(), 14u);
  // The gradient starts at field 8, right after log_error, and the error estimate closes the row.
  EXPECT_EQ(bits({fields.begin() + 8, fields.end()}), bits({g[0], g[1], g[2], g[3], g[4], error}));
  const ToolResult json = run({"--one-argument", "--alpha", "2", "--p", "3", "--q", "8", "--x",
                               comma_list(xh), "--tol", "1e-10", "--method", "holonomic",
                               "--gradient", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // Only the presence and shape of the JSON entries are checked: gradient is an array of arrays,
  // while gradient_error is a flat one.
  EXPECT_NE(json.out.find("\"gradient\":[["), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"gradient_error\":["), std::string::npos) << json.out;
}

TEST_F(OneArgument, AMethodThatDoesNotApplyIsRefusedNamingWhy) {
  // --tol stands in for --max-degree, so no case is refused for lacking a degree.
  const std::vector<std::string> base{"--one-argument", "--alpha", "2", "--tol", "1e-10"};
  struct Case {
    std::vector<std::string> extra;
    const char *message;
  };
  // The limits follow the kind of series: 5,-4 breaks the positive X of 0F1 and the single sign of
  // 1F1, and 5,4 is not below 1 for 2F1. For the bound on c, two variables and alpha = 2 give (2 -
  // 1) / 2 = 0.5, which q = 0.2 does not exceed. --max-degree and --digits are refused because
  // they only have a meaning for the summed series.
  const std::vector<Case> cases = {
      {{"--p", "1,2,4", "--q", "3", "--x", "0.5,0.4", "--method", "holonomic"},
       "evaluates 0F1, 1F1 and 2F1"},
      {{"--p", "1,2", "--q", "3", "--x", "5,4", "--method", "holonomic"}, "below 1 for 2F1"},
      {{"--q", "3", "--x", "5,-4", "--method", "holonomic"}, "positive for 0F1"},
      {{"--p", "1", "--q", "3", "--x", "5,-4", "--method", "holonomic"}, "of one sign"},
      {{"--p", "1", "--q", "0.2", "--x", "5,4", "--method", "holonomic"}, "c > (m - 1) / alpha"},
      {{"--p", "1", "--q", "3", "--x", "5,4", "--max-degree", "20", "--method", "holonomic"},
       "truncates the series"},
      {{"--p", "1", "--q", "3", "--x", "5,4", "--digits", "12", "--method", "holonomic"},
       "digits asks for the series"},
      {{"--p", "1", "--q", "3", "--x", "5,4", "--method", "fast"},
       "--method must be auto, series or holonomic, not 'fast'"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ToolResult r = run(args);
    EXPECT_EQ(r.status, 2) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // A complete command for the standard evaluation apart from --method, so that option is the only
  // thing to refuse.
  const ToolResult r = run({"--alpha", "2", "--max-degree", "3", "--x", "1", "--y", "-",
                            "--method", "series"}, "1\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--method needs --one-argument"), std::string::npos) << r.err;
}

} // namespace
} // namespace srx::test
