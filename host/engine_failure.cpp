#include "engine_failure.h"

#include <cstdio>
#include <string>

#include <serix/serix_frontend.hpp>

namespace srx::host {

namespace {

// Copies text into out (at most size bytes, terminated).
void write(const std::string &text, char *out, std::size_t size) noexcept {
  if (size == 0) return;
  std::snprintf(out, size, "%s", text.c_str());
}

// Bytes of one engine call over nrows rows: its working storage and the values.
bool storage_bytes(const serix_series &series, std::size_t nrows, double &bytes) noexcept {
  std::size_t working = 0;
  if (serix_working_bytes(&series, nrows, &working) != SERIX_OK) return false;
  bytes = static_cast<double>(working) + static_cast<double>(nrows) * sizeof(double);
  return true;
}

// The host's names of the parts of a series, as its arguments are described.
const char *part_name(frontend::Part part) noexcept {
  switch (part) {
  case frontend::Part::max_degree: return "MAX";
  case frontend::Part::alpha: return "alpha";
  case frontend::Part::p: return "p";
  case frontend::Part::q: return "q";
  case frontend::Part::x: return "x";
  case frontend::Part::rows: break;
  }
  return "Y";
}

std::string bad_argument_text(const serix_series &s) {
  const auto fault = frontend::check_series(s.max_degree, s.alpha, s.np, s.nq, s.n);
  if (!fault) return "the engine refused the arguments";
  char given[32] = "";
  if (fault->part == frontend::Part::max_degree) std::snprintf(given, sizeof given, "%d", s.max_degree);
  if (fault->part == frontend::Part::alpha) std::snprintf(given, sizeof given, "%g", s.alpha);
  return frontend::message(part_name(fault->part), *fault, given);
}

std::string engine_failure_text(serix_status status, const serix_series &series,
                                std::size_t nrows) {
  if (status == SERIX_BAD_ARGUMENT) return bad_argument_text(series);
  using frontend::StorageFault;
  const std::string call = frontend::describe_call("MAX = " + std::to_string(series.max_degree),
                                                   series.n, nrows);
  double bytes = 0;
  if (!storage_bytes(series, nrows, bytes))
    return frontend::storage_refusal(StorageFault::unaddressable, call, 0.0);
  // The figure is the engine's smallest way of evaluating; the budget is SERIX_MEMORY, or half
  // the memory available now.
  const double budget = static_cast<double>(memory_budget());
  if (status == SERIX_TOO_LARGE)
    // When the smallest way fits, the way the engine took beside it did not.
    return frontend::storage_refusal(StorageFault::over_budget, call, bytes > budget ? bytes : 0.0,
                                     budget, frontend::default_budget_source());
  return frontend::storage_refusal(StorageFault::refused, call, bytes);
}

} // namespace

void describe_engine_failure(serix_status status, const serix_series &series, std::size_t nrows,
                             char *out, std::size_t size) noexcept {
  try {
    write(engine_failure_text(status, series, nrows), out, size);
  } catch (...) {
    write("the engine could not evaluate the call", out, size);
  }
}

bool describe_rows_without_value(const ExtendedValue *values, std::size_t nrows,
                                 const frontend::RowInput &input, char *out, std::size_t size,
                                 const char *matrix) noexcept {
  try {
    const auto rows = frontend::rows_without_value(values, nrows, input);
    if (rows.empty()) return false;
    write(frontend::pole_refusal(frontend::name_rows(rows, frontend::RowBase::from_one) +
                                 " of " + matrix + " (counted from 1)"),
          out, size);
  } catch (...) {
    if (size > 0)
      std::snprintf(out, size, "the series has no value at some rows of %s: a coefficient "
                    "divides by zero", matrix);
  }
  return true;
}

} // namespace srx::host
