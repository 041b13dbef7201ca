#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "chunked_evaluation.h"
#include <serix/serix_frontend.hpp>
#include <serix/serix_plan.hpp>
#include "convergence.h"
#include "escaped_text.h"
#include "input_source.h"
#include "memory_need.h"
#include "one_argument_method.h"
#include "options.h"
#include "output_format.h"
#include "progress.h"
#include "range_remarks.h"
#include "row_reader.h"
#include "scale_file.h"
#include "tool_error.h"

namespace srx::cli {

namespace {

// Where the budget came from, for messages.
std::string budget_source(const Settings &s) {
  return s.memory_given ? "--memory" : frontend::default_budget_source();
}

// Refuses a run whose least storage exceeds the budget, saying how much it needs.
void check_memory(const Settings &s, const RunShape &shape, std::size_t have) {
  const auto need = run_bytes(s.series, shape);
  const std::string call = frontend::describe_call("--max-degree " + std::to_string(s.series.max),
                                                   s.series.x.size(), 0,
                                                   shape.threads > 1 ? shape.threads : 0);
  if (!need)
    throw usage_error(frontend::storage_refusal(frontend::StorageFault::unaddressable, call,
                                                unaddressable_run_bytes(s.series)) +
                      " (more partitions than the engine can number)");
  if (*need > have)
    throw usage_error(frontend::storage_refusal(frontend::StorageFault::over_budget, call,
                                                static_cast<double>(*need),
                                                static_cast<double>(have), budget_source(s)));
}

void write_stdout(const std::string &text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    throw data_error(std::string("cannot write the output: ") + std::strerror(errno));
}

// pFq of the one argument --x: one line per value (per factor of --scale), with the columns of
// --extended; a value at a pole is a data error, values that did not converge are remarked on.
int run_one_argument(const Settings &s) {
  const std::size_t have = s.memory_given ? std::min(s.memory, working_storage_cap()) : memory_budget();
  const std::vector<double> scale = s.scale_path.empty() ? s.scale : read_scale_file(s.scale_path);
  Evaluation e;
  if (!holonomic_one_argument(s, scale, e))
    e = evaluate_one_argument(s.series, scale, s.tol_given ? s.tol : 0.0, s.digits, have,
                              s.gradient);
  std::size_t pole = 0, open = 0;
  for (const ExtendedValue &v : e.extended) {
    if (v.value != v.value) ++pole;
    if (!v.converged) ++open;
  }
  if (pole != 0)
    throw data_error("the series has no value: a coefficient divides by zero (a denominator "
                     "parameter at a pole)");
  std::string remarks;
  if (open != 0)
    remarks = "serix: " + std::to_string(open) + " of " + std::to_string(e.extended.size()) +
              " values did not converge within --max-degree (see error, degree and converged "
              "in csv or json)\n";
  std::fputs(remarks.c_str(), stderr);
  if (s.strict && !remarks.empty())
    throw data_error("--strict: the values above were remarked on; nothing is printed");
  write_stdout(format_extended_output(e, s.format));
  return exit_ok;
}

// --extended --scale: the series at (t x, y) for every row of Y and every factor t, one line
// each, row after row; a row at a pole is a data error naming it, values that did not converge
// are remarked on.
int run_extended_curve(const Settings &s) {
  const std::size_t have = s.memory_given ? std::min(s.memory, working_storage_cap()) : memory_budget();
  if (s.scale_path == "-" && s.y_path == "-")
    throw usage_error("--scale - and --y - cannot both read standard input");
  const std::vector<double> scale = s.scale_path.empty() ? s.scale : read_scale_file(s.scale_path);
  const RowMatrix y = read_rows_from(s.y_path, s.series.x.size());
  if (y.rows() == 0) std::fprintf(stderr, "serix: %s: 0 rows\n", input_name(s.y_path).c_str());
  const Evaluation e = evaluate_rows_curve(s.series, y, scale, s.tol_given ? s.tol : 0.0,
                                           s.digits, s.threads, have);
  std::vector<std::size_t> poles;
  for (std::size_t k : rows_without_value(e))
    if (poles.empty() || poles.back() != k / scale.size()) poles.push_back(k / scale.size());
  if (!poles.empty()) throw data_error(frontend::pole_refusal(name_rows(poles, y)));
  std::size_t open = 0;
  for (const ExtendedValue &v : e.extended) open += v.converged ? 0 : 1;
  std::string remarks;
  if (open != 0 && (s.tol_given || s.digits > 0))
    remarks = "serix: " + std::to_string(open) + " of " + std::to_string(e.extended.size()) +
              " values did not converge (see error, degree and converged in csv or json)\n";
  std::fputs(remarks.c_str(), stderr);
  if (s.strict && !remarks.empty())
    throw data_error("--strict: the values above were remarked on; nothing is printed");
  write_stdout(format_extended_output(e, s.format));
  return exit_ok;
}

// The run's evaluation, with a progress line redrawn by a watching thread while it lasts when
// standard error is a terminal (the line is erased before anything else is written).
Evaluation evaluate_with_progress(const Settings &s, const RowMatrix &y, const ChunkPlan &plan) {
  Progress line(stderr, Progress::stderr_is_terminal(), y.rows());
  ChunkProgress chunks;
  Evaluation e;
  {
    const ProgressWatch watch(line, chunks);
    e = s.extended ? evaluate_rows_extended(s.series, y, plan, s.tol_given ? s.tol : 0.0,
                                            s.digits, &chunks)
                   : evaluate_rows(s.series, y, plan, s.degrees, &chunks);
  }
  line.finish();
  return e;
}

int run_checked(int argc, const char *const *argv) {
  const ParsedCommandLine parsed = parse_command_line(argc, argv);
  if (parsed.kind == ParsedCommandLine::Kind::help) {
    write_stdout(parsed.help_text);
    return exit_ok;
  }
  const Settings &s = parsed.settings;
  if (s.one_argument) return run_one_argument(s);
  if (!s.scale.empty() || !s.scale_path.empty()) return run_extended_curve(s);
  // The smallest run that could be made, one row on one thread, is checked before Y is read;
  // the run as planned (no more threads than a chunk has rows) once it is.
  const std::size_t have = s.memory_given ? std::min(s.memory, working_storage_cap()) : memory_budget();
  // With a tolerance the extended evaluation holds the storage of the degree it reaches.
  const bool grows = s.extended && s.tol_given && s.tol > 0.0;
  if (!grows) check_memory(s, RunShape{1, 1, 0, false}, have);
  const RowMatrix y = read_rows_from(s.y_path, s.series.x.size());
  if (y.rows() == 0) std::fprintf(stderr, "serix: %s: 0 rows\n", input_name(s.y_path).c_str());
  const std::size_t rows_per_chunk = choose_rows_per_chunk(y.rows(), s.threads);
  const RunShape shape{rows_per_chunk, std::min(s.threads, rows_per_chunk), y.rows(), s.degrees,
                       s.extended};
  if (!grows) check_memory(s, shape, have);
  // The engine's share: the budget less the run's own arrays.
  const std::size_t own =
      grows ? 0 : *run_bytes(s.series, shape) - *run_bytes(s.series, RunShape{1, 1, 0, false});
  const ChunkPlan plan{rows_per_chunk, std::min(s.threads, rows_per_chunk), have - own};

  const Evaluation e = evaluate_with_progress(s, y, plan);

  std::string remarks;
  if (s.extended) {
    if (const auto rows = rows_without_value(e); !rows.empty())
      throw data_error(frontend::pole_refusal(name_rows(rows, y)));
    remarks = extended_remarks(e, y, s.format == Format::plain, s.tol_given, s.tol, s.series.max,
                               s.digits);
  } else {
    remarks = range_remark(e, y);
    if (s.degrees) remarks += convergence_remarks(e, y, s.series.max, s.tol);
  }
  std::fputs(remarks.c_str(), stderr);
  if (s.strict && !remarks.empty())
    throw data_error("--strict: the values above were remarked on; nothing is printed");
  write_stdout(s.extended ? format_extended_output(e, s.format)
                          : format_output(e, s.format, s.degrees, s.series.max));
  return exit_ok;
}

} // namespace

int run(int argc, const char *const *argv) noexcept {
  try {
    return run_checked(argc, argv);
  } catch (const ToolError &e) {
    // Messages quote what the user gave; nothing of it reaches the terminal raw.
    std::fprintf(stderr, "serix: %s\n", printable(e.what()).c_str());
    if (e.status() == exit_usage_error) std::fputs("Run 'serix --help' for the options.\n", stderr);
    return e.status();
  } catch (const std::bad_alloc &) {
    std::fputs("serix: out of memory\n", stderr);
    return exit_data_error;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "serix: %s\n", printable(e.what()).c_str());
    return exit_data_error;
  } catch (...) {
    std::fputs("serix: unexpected failure\n", stderr);
    return exit_data_error;
  }
}

} // namespace srx::cli
