/*
 * Turns the command line into the settings of one run, or into a text to print for --help and
 * --version. It works in two passes: CLI11 matches the options and stores their values as text in
 * RawOptions, then check() reads that text strictly, refuses combinations that do not belong
 * together and fills Settings. Limits of the series itself are left to the frontend functions,
 * whose faults are reworded with the name of the option concerned. Whatever is wrong leaves as a
 * usage error, and the first fault found is the one reported. Because the second pass starts only
 * after the first has succeeded, a request for help is answered before any number is read.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <optional>

#include <serix/serix_frontend.hpp>
#include <serix/serix_plan.hpp>
#include <serix/serix_version.h>

#include "numbers.h"
#include "scale_file.h"
#include "tool_error.h"

namespace srx::cli {

namespace {

// The option values exactly as typed; they are read strictly after CLI11 has matched them.
struct RawOptions {
  // Empty text counts as an option not given; check() relies on this both to keep defaults and to
  // refuse options that do not fit the mode.
  std::string max, alpha, p, q, x, y;
  // The defaults of format and threads are held as text too, so they take the same path through
  // check() as a typed value.
  std::string format = "plain";
  std::string tol;
  std::string digits;
  std::string threads = "1";
  std::string memory;
  std::string scale;
  std::string method;
  bool degrees = false;
  bool extended = false;
  bool one_argument = false;
  bool gradient = false;
  bool strict = false;
};

// The line breaks in this text and in the option texts below are set by hand to suit the help
// layout.
const char *const description =
    "Evaluates the hypergeometric function of two matrix arguments, truncated at degree MAX,\n"
    "for one first argument (eigenvalues x) against every row of Y (eigenvalues of the second\n"
    "argument), times exp(-2 (x_1 + ... + x_n)). One value is printed per row of Y.";

// Printed after the options in the help. It repeats by hand what other code does, such as the csv
// and json column names written in output_format.cpp and the exit statuses, so a change there
// needs the same change here.
const char *const footer =
    "Example:\n"
    "  serix --max-degree 10 --alpha 2 --p 1.5 --q 3 --x 0.5,0.3,0.1 --y examples/y-100x3.csv\n"
    "  printf '1 2 3\\n0.5,0.5,0.5\\n' | serix --max-degree 8 --alpha 1 --x 0.5,0.3,0.1 --y -\n"
    "\n"
    "Y: one row per line, values separated by commas or white space; blank lines and lines\n"
    "starting with # are skipped. Every row holds exactly n values, one for each eigenvalue\n"
    "in x. Every number (in rows and options) is a decimal number: inf, nan, hexadecimal and\n"
    "values outside the range of a double are refused.\n"
    "\n"
    "Output (every number in the shortest form that reads back to the same double):\n"
    "  plain  one line per row: the value; with --degree-sums the value, then s_0 ... s_MAX\n"
    "  csv    header row,value[,degree_0,...]; then one line per row, numbered from 1\n"
    "  json   {\"values\":[...]} and with --degree-sums \"degree_sums\":[[s_0,...],...];\n"
    "         a value that is not finite is written as the string \"inf\", \"-inf\" or \"nan\"\n"
    "  with --extended, csv adds the columns log_abs,sign,error,degree,converged,log_error\n"
    "  and json the arrays \"log_abs\", \"sign\", \"error\", \"degree\", \"converged\" and\n"
    "  \"log_error\" (the natural log of error, also where error is below the doubles)\n"
    "\n"
    "Range: the standard evaluation works in plain doubles. A table value or product that\n"
    "overflows is capped at 1e308, a NaN term is skipped, a coefficient that underflows to 0\n"
    "ends its branch of the series, and the prefactor exp(-2 sum x) can underflow to 0; a\n"
    "denominator parameter at a pole gives a capped coefficient. A value touched by any of\n"
    "these is not the series: such rows are named in one remark on standard error. Use\n"
    "--extended for them: the same truncated series with a separate binary exponent, so\n"
    "that nothing is capped or lost to underflow (values beyond the range of a double are\n"
    "printed as inf or 0; csv and json give log_abs and sign).\n"
    "\n"
    "Exit status: 0 success; 1 data error (Y missing, unreadable or malformed; evaluation\n"
    "failed; with --strict, any remark about the values; with --extended, a row at a pole\n"
    "of the coefficients); 2 usage error (bad or missing option, or a request needing more\n"
    "memory than this machine has). On an error nothing is written to standard output.";

// Binds each option to a field of o by reference; CLI11 writes through these references during
// parse, so o has to outlive that call. Options with a value are bound to strings, which keeps
// CLI11 from converting numbers by its own rules.
void define_options(CLI::App &app, RawOptions &o) {
  app.add_option("--max-degree,--max", o.max,
                 "Truncation degree, a whole number >= 0: partitions of\n"
                 "size up to MAX take part (e.g. --max-degree 10); may be\n"
                 "left out with --tol > 0 (--extended or --one-argument): the\n"
                 "degree then grows until the rows converge")
      ->type_name("MAX");
  app.add_option("--alpha", o.alpha,
                 "Jack parameter alpha, a finite number (e.g. --alpha 2;\n"
                 "2 for real, 1 for complex matrices)")
      ->required()
      ->type_name("ALPHA");
  app.add_option("--p", o.p,
                 "Numerator parameters p_1,...,p_np as a comma list\n"
                 "(e.g. --p 1.5,2); without --p there are none")
      ->type_name("LIST");
  app.add_option("--q", o.q,
                 "Denominator parameters q_1,...,q_nq as a comma list\n"
                 "(e.g. --q 3); without --q there are none")
      ->type_name("LIST");
  app.add_option("--x", o.x,
                 "Eigenvalues x_1,...,x_n of the first argument, at least one\n"
                 "(e.g. --x 0.5,0.3,0.1)")
      ->required()
      ->type_name("LIST");
  app.add_option("--y", o.y,
                 "File with the rows of Y, or - for standard input\n"
                 "(e.g. --y Y.csv); not with --one-argument")
      ->type_name("FILE");
  app.add_option("--format", o.format, "Output format: plain, csv or json (default plain)")
      ->type_name("FORMAT");
  auto *degrees = app.add_flag(
      "--degree-sums,--degrees", o.degrees,
      "Also print each row's per-degree sums s_0 ... s_MAX\n"
      "(added in increasing degree they give the value), and\n"
      "name on standard error the rows whose last degree\n"
      "still adds more than --tol of the value");
  auto *extended = app.add_flag(
      "--extended", o.extended,
      "Extended-range evaluation: the same truncated series with\n"
      "nothing capped or lost to underflow; csv and json add\n"
      "log_abs, sign, error, degree and converged per row");
  auto *one = app.add_flag(
      "--one-argument", o.one_argument,
      "pFq(p; q; X) of one matrix argument, X given by --x (no Y,\n"
      "no prefactor), in extended range with the columns of\n"
      "--extended; with --scale LIST|FILE, pFq(t X) for each t\n"
      "from one series (one line per t); --digits as for --extended");
  app.add_option("--scale", o.scale,
                 "With --one-argument: pFq(t X) for each factor t >= 0; with\n"
                 "--extended: the series at (t x, y) with its prefactor\n"
                 "exp(-2 t sum x), one line per row of Y and factor (row\n"
                 "after row), each row's factors from one series. A comma\n"
                 "list (e.g. --scale 0,0.5,1,2), or else a FILE (- for\n"
                 "standard input) of one factor a line, read as Y is read")
      ->type_name("LIST|FILE");
  app.add_option("--method", o.method,
                 "With --one-argument: auto (default), series or holonomic.\n"
                 "holonomic integrates 0F1, 1F1 or 2F1 along the ray t X\n"
                 "instead of summing (0, 1 or 2 --p, one --q, alpha > 0, at\n"
                 "most 10 nonzero eigenvalues: of one sign for 1F1, none\n"
                 "negative for 0F1, below 1 for 2F1; no --max-degree; --tol,\n"
                 "default 1e-11, its accuracy; degree -1); auto takes it\n"
                 "where the series would take longer than about 0.1 s")
      ->type_name("METHOD");
  app.add_flag("--gradient", o.gradient,
               "With --one-argument: also d log|value| / dx_k of each value\n"
               "(relative to it; with --scale at t X), after the value in\n"
               "plain, columns gradient_1..gradient_n in csv, \"gradient\" in\n"
               "json; the holonomic method carries it along the ray and\n"
               "adds its error estimate (gradient_error)");
  // CLI11 refuses this pair while parsing, so check() never sees both flags set and need not test
  // for it. The same holds for --degree-sums with --extended below.
  one->excludes(extended);
  app.add_option("--tol", o.tol,
                 "With --degree-sums: largest share |s_MAX / value| taken as\n"
                 "converged (default 1e-10). With --extended: each row stops\n"
                 "at the first degree whose tail estimate is below TOL times\n"
                 "its value, MAX being the ceiling (default: all of MAX)")
      ->type_name("TOL");
  app.add_option("--digits", o.digits,
                 "With --extended: D correct digits (1 to 15). Rows whose\n"
                 "error estimate misses 10^-D of the value (terms that\n"
                 "cancel) are evaluated again in double-double or at 128\n"
                 "to 1024 bits; rows that still miss are remarked on\n"
                 "(error in csv and json)")
      ->type_name("D");
  app.add_flag("--strict", o.strict,
               "Treat a remark about the values (a row that left the\n"
               "range of doubles, one not converged) as an error: exit\n"
               "status 1 and nothing on standard output");
  degrees->excludes(extended);
  app.add_option("--threads", o.threads,
                 "Worker threads (default 1); the values do not depend\n"
                 "on it (e.g. --threads 4)")
      ->type_name("N");
  app.add_option("--memory", o.memory,
                 "Working storage the evaluation may hold: bytes with an\n"
                 "optional K, M, G or T suffix, or a fraction of the\n"
                 "available memory (e.g. --memory 512M, --memory 0.25;\n"
                 "default SERIX_MEMORY, else half of the available memory)")
      ->type_name("SIZE");
}

// Joins option, reason and typed text into one usage error. Columns count from 1, so 0 is free to
// mean that there is no column to name. For --x 0.5,a the message quotes the whole list and ends
// in "at column 5", where the second item begins.
[[noreturn]] void bad_number(const std::string &option, const std::string &text, NumberFault f,
                             std::size_t column = 0) {
  std::string message = option + ": " + std::string(describe(f)) + " '" + text + "'";
  if (column != 0) message += " at column " + std::to_string(column);
  throw usage_error(message);
}

double read_double(const std::string &option, const std::string &text) {
  double v = 0.0;
  if (const NumberFault f = parse_double(text, v); f != NumberFault::none)
    bad_number(option, text, f);
  return v;
}

// Empty text gives an empty list without a fault, which is how a missing --p or --q becomes zero
// parameters. On a fault the whole text is quoted rather than the one item, because the column
// counts from the start of that text.
std::vector<double> read_list(const std::string &option, const std::string &text) {
  std::vector<double> values;
  const ListFault f = parse_list(text, values);
  if (f.fault != NumberFault::none) bad_number(option, text, f.fault, f.column);
  return values;
}

long long read_int(const std::string &option, const std::string &text) {
  long long v = 0;
  // An out_of_range fault is reworded as not_integer, so the user is told that a whole number is
  // wanted; other faults keep their own reason.
  if (const NumberFault f = parse_int(text, v); f != NumberFault::none)
    bad_number(option, text, f == NumberFault::out_of_range ? NumberFault::not_integer : f);
  return v;
}

// The option that holds each part of the series.
const char *option_of(frontend::Part part) {
  // There is no default case, so a compiler can warn when a new Part has no option here. Rows
  // leave the switch and take the final return, which also gives every path a value.
  switch (part) {
  case frontend::Part::max_degree: return "--max-degree";
  case frontend::Part::alpha: return "--alpha";
  case frontend::Part::p: return "--p";
  case frontend::Part::q: return "--q";
  case frontend::Part::x: return "--x";
  case frontend::Part::rows: break;
  }
  return "--y";
}

void refuse(const std::optional<frontend::Fault> &fault, const std::string &given) {
  // Does nothing when the check found no fault, so a call can wrap a frontend check directly. The
  // text as typed is passed along for the message, since the parsed number may print differently.
  if (fault) throw usage_error(frontend::message(option_of(fault->part), *fault, given));
}

// Reads and checks the options in a fixed order: degree, series parameters, rules of the chosen
// mode, scale, format, tolerance, digits, threads and memory. Each step throws at once, so
// Settings is returned only when everything has passed.
Settings check(const RawOptions &o) {
  Settings s;
  s.one_argument = o.one_argument;
  // Without --max-degree the ceiling is the engine's limit, which only a tolerance can stop.
  if (o.max.empty()) {
    // The tolerance is read early here, only to learn whether it can end the series. --tol 0
    // cannot, and neither can one that fails to parse; both lead to the error about --max-degree.
    // An accepted value is read once more further down, with the other checks on --tol.
    const bool stops = (o.extended || o.one_argument) && !o.tol.empty() &&
                       parse_double(o.tol, s.tol) == NumberFault::none && s.tol > 0.0;
    if (!stops)
      throw usage_error("--max-degree is required, unless --tol > 0 is given with --extended or "
                        "--one-argument");
    // max_given stays false on this path, which is how later code tells this ceiling from a degree
    // the user typed.
    s.series.max = max_degree_limit;
  } else {
    const long long max = read_int("--max-degree", o.max);
    // The check has to come before the narrowing to int below, so that the cast sees only an
    // accepted degree.
    refuse(frontend::check_max_degree(static_cast<double>(max)), o.max);
    s.series.max = static_cast<int>(max);
    s.max_given = true;
  }
  s.series.alpha = read_double("--alpha", o.alpha);
  refuse(frontend::check_alpha(s.series.alpha), o.alpha);
  s.series.p = read_list("--p", o.p);
  s.series.q = read_list("--q", o.q);
  s.series.x = read_list("--x", o.x);
  // This check looks at the three list lengths together, so there is no single typed text to hand
  // over for its message.
  refuse(frontend::check_counts(s.series.p.size(), s.series.q.size(), s.series.x.size()), {});
  // Options that belong to the other mode are refused rather than ignored, so a user does not take
  // a result for something it is not. This is done here and not through CLI11 where the message
  // should say what is needed instead.
  if (o.one_argument) {
    if (!o.y.empty()) throw usage_error("--y is not used with --one-argument (X is --x)");
    if (o.degrees) throw usage_error("--degree-sums is not used with --one-argument");
    // Without --method the test stops at its first half and s.method keeps its default, automatic.
    if (!o.method.empty() && !pfq_method_from_text(o.method.c_str(), s.method))
      throw usage_error("--method must be auto, series or holonomic, not '" + o.method + "'");
    s.gradient = o.gradient;
  } else {
    if (o.gradient) throw usage_error("--gradient needs --one-argument");
    if (!o.scale.empty() && !o.extended)
      throw usage_error("--scale needs --one-argument or --extended");
    if (!o.method.empty()) throw usage_error("--method needs --one-argument");
    // A lone - is not empty and passes as the name for standard input.
    if (o.y.empty())
      throw usage_error("--y is required: a file name, or - for standard input (only "
                        "--one-argument goes without)");
  }
  // Stays empty with --one-argument, since a given --y was refused above.
  s.y_path = o.y;
  std::vector<double> listed;
  // Text that reads as a list is a list, even if a file has that name: 0,0.5,1 is never looked up.
  // Only text that fails as a list and is accepted by names_scale_file becomes a path, and its
  // factors are not checked here. The trial result in listed is thrown away.
  if (!o.scale.empty() && parse_list(o.scale, listed).fault != NumberFault::none &&
      names_scale_file(o.scale)) {
    s.scale_path = o.scale;
  } else if (!o.scale.empty()) {
    // Text that is neither a list nor a scale file also arrives here. It is parsed a second time
    // so that read_list can throw with the reason and the column.
    s.scale = read_list("--scale", o.scale);
    // When the fault is marked empty there is nothing useful to quote, so the typed text is left
    // out of the message.
    if (const auto fault = frontend::check_scale(s.scale.data(), s.scale.size()))
      throw usage_error("--scale " + fault->what + (fault->empty ? "" : ", not '" + o.scale + "'"));
  }
  if (!parse_format(o.format, s.format))
    throw usage_error("--format must be plain, csv or json, not '" + o.format + "'");
  s.degrees = o.degrees;
  s.extended = o.extended;
  s.strict = o.strict;
  // Recorded separately because s.tol has a default; its value alone does not tell whether the
  // user asked for a tolerance.
  s.tol_given = !o.tol.empty();
  if (s.tol_given) {
    // Tested before the number is read, so a --tol in the wrong mode is reported as such even if
    // its value is malformed too.
    if (!s.degrees && !s.extended && !s.one_argument)
      throw usage_error("--tol needs --degree-sums or --extended (or --one-argument)");
    s.tol = read_double("--tol", o.tol);
    // A plain comparison is enough: NaN would pass it, but the strict reading has already refused
    // nan and inf. Zero is allowed.
    if (s.tol < 0.0) throw usage_error("--tol must be 0 or more, not " + o.tol);
  }
  if (!o.digits.empty()) {
    if (!s.extended && !s.one_argument)
      throw usage_error("--digits needs --extended or --one-argument");
    // Read as a long long and held to its range before the cast, so a large value cannot wrap into
    // an accepted int. 0 passes and means the same as leaving the option out.
    const long long digits = read_int("--digits", o.digits);
    if (digits < 0 || digits > 15)
      throw usage_error("--digits must be between 0 and 15 (a double carries no more), not " +
                        o.digits);
    s.digits = static_cast<int>(digits);
  }
  const long long threads = read_int("--threads", o.threads);
  // The default text "1" goes through this range test as well. The lower bound also keeps a
  // negative count from turning into a huge std::size_t in the cast below.
  if (threads < 1 || threads > 1024)
    throw usage_error("--threads must be between 1 and 1024, not " + o.threads);
  s.threads = static_cast<std::size_t>(threads);
  if (!o.memory.empty()) {
    // The helper writes the budget in bytes straight into s.memory, so nothing is left to convert
    // on success.
    if (!memory_setting_bytes(o.memory.c_str(), s.memory))
      throw usage_error("--memory must be a number of bytes with an optional K, M, G or T "
                        "suffix, or a fraction between 0 and 1, not '" + o.memory + "'");
    s.memory_given = true; // a fraction is taken of the memory available now
  }
  return s;
}

// CLI11 reports an option given twice as "--alpha: At Most 1 required but received 2"; say it
// in words, naming the older spelling where the option has one.
std::string plain_parse_error(const std::string &message) {
  // The match depends on the exact wording CLI11 uses. If a message does not contain it, that
  // message is passed on unchanged, so a different wording costs only the friendlier text.
  const std::string marker = ": At Most 1 required but received ";
  const std::size_t at = message.find(marker);
  if (at == std::string::npos) return message;
  // The option name is what precedes the marker and the count is what follows it: "--alpha: At
  // Most 1 required but received 2" becomes "--alpha was given 2 times; give it once".
  const std::string option = message.substr(0, at);
  const std::string times = message.substr(at + marker.size());
  std::string alias;
  if (option == "--max-degree") alias = " (--max is the same option)";
  return option + " was given " + times + " times" + alias + "; give it once";
}

} // namespace

namespace {
// "serix 0.1.0": the version of the library the command was built with.
std::string version_text() { return std::string("serix ") + SERIX_VERSION_STRING + "\n"; }
} // namespace

// Help and version requests come back as a result of kind help, carrying the text, and are not
// printed here. In that case the settings are left at their defaults and must not be used for a
// run.
ParsedCommandLine parse_command_line(int argc, const char *const *argv) {
  CLI::App app(description, "serix");
  app.footer(footer);
  app.set_version_flag("--version", SERIX_VERSION_STRING, "Print the version and exit");
  app.get_formatter()->column_width(22);
  RawOptions raw;
  define_options(app, raw);
  ParsedCommandLine result;
  try {
    // CLI11 signals --help and --version by exceptions that derive from ParseError, so their
    // handlers have to stand before the general one; otherwise a request for help would be thrown
    // on as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    result.kind = ParsedCommandLine::Kind::help;
    result.help_text = app.help();
    return result;
  } catch (const CLI::CallForVersion &) {
    // Shares the kind help, since a caller does the same with both: print the text and stop.
    result.kind = ParsedCommandLine::Kind::help;
    result.help_text = version_text();
    return result;
  } catch (const CLI::ParseError &e) {
    throw usage_error(plain_parse_error(e.what()));
  }
  // Outside the try block, so usage errors from check() pass to the caller without meeting the
  // handlers above.
  result.settings = check(raw);
  return result;
}

} // namespace srx::cli
