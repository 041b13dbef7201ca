#include "scale_file.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "input_source.h"
#include "row_reader.h"
#include "tool_error.h"

namespace srx::cli {

bool names_scale_file(const std::string &text) {
  if (text == "-") return true;
  std::error_code ec;
  return std::filesystem::exists(text, ec) && !std::filesystem::is_directory(text, ec);
}

std::vector<double> read_scale_file(const std::string &path) {
  const RowMatrix m = read_rows_from(path, 1);
  const std::string name = input_name(path);
  if (m.rows() == 0) throw data_error(name + " holds no factors for --scale");
  for (std::size_t i = 0; i < m.rows(); ++i) {
    const double t = m.values[i];
    if (!(t >= 0.0) || !std::isfinite(t)) {
      char given[32];
      std::snprintf(given, sizeof given, "%g", t);
      throw data_error(name + ":" + std::to_string(m.lines[i]) +
                       ": --scale factors must be finite numbers >= 0, got " + given);
    }
  }
  return m.values;
}

} // namespace srx::cli
