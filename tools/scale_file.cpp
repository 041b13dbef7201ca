/*
 * Reads the --scale factors as a matrix of rows one value wide, then checks them together before
 * handing them back.
 */
#include "scale_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <serix/serix_frontend.hpp>

#include "input_source.h"
#include "row_reader.h"
#include "tool_error.h"

namespace srx::cli {

bool names_scale_file(const std::string &text) {
  if (text == "-") return true;
  // With an error_code a failed lookup yields false instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(text, ec) && !std::filesystem::is_directory(text, ec);
}

std::vector<double> read_scale_file(const std::string &path) {
  const RowMatrix m = read_rows_from(path, 1);
  const std::string name = input_name(path);
  if (m.rows() == 0) throw data_error(name + " holds no factors for --scale");
  if (const auto fault = frontend::check_scale(m.values.data(), m.rows())) {
    char given[32];
    std::snprintf(given, sizeof given, "%g", m.values[fault->index]);
    throw data_error(name + ":" + std::to_string(m.lines[fault->index]) + ": --scale " +
                     fault->what + ", got " + given);
  }
  return m.values;
}

} // namespace srx::cli
