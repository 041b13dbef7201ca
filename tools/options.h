// The command line: options parsed with CLI11, their values read strictly (numbers with
// std::from_chars) and checked into the settings of one run.
#ifndef SERIX_TOOLS_OPTIONS_H
#define SERIX_TOOLS_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include <serix/serix_holonomic.hpp>

#include "output_format.h"
#include "series_parameters.h"

namespace srx::cli {

struct Settings {
  SeriesParameters series;
  std::string y_path;     // "-" for standard input
  Format format = Format::plain;
  bool degrees = false;
  // The extended-range evaluation instead of the standard one; with tol_given, each row stops
  // at the first degree whose tail estimate is below tol times its value.
  bool extended = false;
  // pFq(p; q; X) of the one argument X = x (no Y), at every factor of `scale` if any.
  bool one_argument = false;
  // With one_argument, or with extended: the series at (t x, y) for every factor t.
  std::vector<double> scale;
  std::string scale_path; // --scale FILE: the factors one a line, read when the run starts
  // With one_argument: the series, the holonomic method, or whichever pays (--method).
  PfqMethod method = PfqMethod::automatic;
  bool max_given = false; // --max-degree was given (a ceiling the method does not sum to)
  // With one_argument: each value's gradient d log|value| / dx_k too.
  bool gradient = false;
  bool strict = false;     // a remark about the values ends the run with a data error
  double tol = 1e-10;
  bool tol_given = false;
  // With extended: correct digits asked for (0: none).
  int digits = 0;
  std::size_t threads = 1;
  std::size_t memory = 0; // with memory_given: the --memory budget in bytes
  bool memory_given = false;
};

// What parsing the command line came to.
struct ParsedCommandLine {
  enum class Kind { run, help } kind = Kind::run;
  Settings settings;     // for run
  std::string help_text; // for help: the text printed (the help, or the version for --version)
};

// Throws a usage error (with a hint to --help) for anything wrong on the command line.
ParsedCommandLine parse_command_line(int argc, const char *const *argv);

} // namespace srx::cli

#endif
