#include "row_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>

#include "numbers.h"
#include "tool_error.h"

namespace srx::cli {

namespace {

bool skipped_line(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r\v\f");
  return first == std::string_view::npos || line[first] == '#';
}

std::string where(const std::string &source, std::size_t line) {
  return source + ":" + std::to_string(line);
}

void add_row(RowMatrix &m, const std::vector<double> &row, const std::string &source,
             std::size_t line, std::size_t min_width) {
  if (m.rows() == 0) {
    if (row.size() < min_width)
      throw data_error(where(source, line) + ": row has " + std::to_string(row.size()) +
                       " values, fewer than the " + std::to_string(min_width) +
                       " eigenvalues given by --x");
    m.width = row.size();
  } else if (row.size() != m.width) {
    throw data_error(where(source, line) + ": row has " + std::to_string(row.size()) +
                     " values, but the first row (line " + std::to_string(m.lines.front()) +
                     ") has " + std::to_string(m.width));
  }
  m.values.insert(m.values.end(), row.begin(), row.end());
  m.lines.push_back(line);
}

} // namespace

RowMatrix read_rows(std::istream &in, const std::string &source, std::size_t min_width) {
  RowMatrix m;
  std::string text;
  std::vector<double> row;
  std::size_t line = 0;
  while (std::getline(in, text)) {
    ++line;
    // Files saved by some Windows editors begin with a byte-order mark; it is not data.
    std::string_view content = text;
    std::size_t offset = 0;
    if (line == 1 && content.substr(0, 3) == "\xEF\xBB\xBF") {
      content.remove_prefix(3);
      offset = 3;
    }
    if (skipped_line(content)) continue;
    const ListFault f = parse_list(content, row);
    if (f.fault != NumberFault::none) {
      std::string message = where(source, line) + ":" + std::to_string(f.column + offset) + ": " +
                            std::string(describe(f.fault));
      if (!f.token.empty()) message += " '" + f.token + "'";
      throw data_error(message);
    }
    add_row(m, row, source, line, min_width);
  }
  if (in.bad()) throw data_error("cannot read " + source);
  return m;
}

RowMatrix read_rows_from(const std::string &path, std::size_t min_width) {
  if (path == "-") return read_rows(std::cin, "standard input", min_width);
  // A directory opens like a file but reads as nothing; say so instead of printing no rows.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw data_error("cannot read " + path + ": it is a directory");
  std::ifstream file(path);
  if (!file) throw data_error("cannot open " + path + ": " + std::strerror(errno));
  return read_rows(file, path, min_width);
}

} // namespace srx::cli
