#include "row_reader.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <serix/serix_frontend.hpp>

#include "escaped_text.h"
#include "input_source.h"
#include "numbers.h"
#include "tool_error.h"

namespace srx::cli {

namespace {

using traits = std::char_traits<char>;

// The next line of `in` into `line`, without its line end (LF, CR LF or a lone CR); false when
// the input has no more bytes. A CR is looked past only to see whether an LF follows, so a
// CR LF split between two reads of the input is still one line end.
bool next_line(std::streambuf &in, std::string &line) {
  line.clear();
  traits::int_type c = in.sbumpc();
  if (traits::eq_int_type(c, traits::eof())) return false;
  for (; !traits::eq_int_type(c, traits::eof()); c = in.sbumpc()) {
    if (c == '\n') break;
    if (c == '\r') {
      if (in.sgetc() == '\n') in.sbumpc();
      break;
    }
    line.push_back(traits::to_char_type(c));
  }
  return true;
}

bool skipped_line(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\v\f");
  return first == std::string_view::npos || line[first] == '#';
}

// A header line names the columns ("row,value", "y1 y2 y3", "\"y1\",\"y2\""): at least one
// field, each a name (beginning with a letter, '_' or '"', without control characters) that
// does not read as a number (inf and nan do: they are numbers refused). A line with a number or
// stray bytes among its fields is a malformed row, not a header.
bool name_field(std::string_view field) {
  const unsigned char first = static_cast<unsigned char>(field.front());
  if (!(std::isalpha(first) || first == '_' || first == '"')) return false;
  for (const char c : field) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  double value = 0;
  return parse_double(field, value) == NumberFault::malformed;
}

bool header_line(std::string_view line) {
  bool fields = false;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t begin = line.find_first_not_of(", \t\v\f", at);
    if (begin == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(", \t\v\f", begin), line.size());
    if (!name_field(line.substr(begin, end - begin))) return false;
    fields = true;
    at = end;
  }
  return fields;
}

// Column just past the last visible character of a line: where a missing value would go.
std::size_t end_column(std::string_view line) {
  const std::size_t last = line.find_last_not_of(" \t\v\f");
  return last == std::string_view::npos ? 1 : last + 2;
}

class RowParser {
public:
  RowParser(const std::string &source, std::size_t width)
      : source_(source), width_(width) {}

  // One line of the input, `number` counted from 1.
  void add_line(std::string_view text, std::size_t number) {
    // Files saved by some Windows editors begin with a byte-order mark; it is not data.
    std::size_t offset = 0;
    if (number == 1) {
      if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        offset = 3;
      } else if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        fail(number, 1, "the text is UTF-16 (byte-order mark " + printable(text.substr(0, 2)) +
                            "); write the rows as ASCII or UTF-8 text");
      }
    }
    if (skipped_line(text)) return;
    if (!seen_data_ && header_line(text)) {
      seen_data_ = true;
      return;
    }
    seen_data_ = true;
    const ListFault f = parse_list(text, row_, &columns_);
    if (f.fault != NumberFault::none) {
      std::string what(describe(f.fault));
      if (!f.token.empty()) what += " " + quoted(f.token);
      fail(number, f.column + offset, what);
    }
    check_width(text, number, offset);
    m_.values.insert(m_.values.end(), row_.begin(), row_.end());
    m_.lines.push_back(number);
  }

  RowMatrix take() { return std::move(m_); }

private:
  [[noreturn]] void fail(std::size_t line, std::size_t column, const std::string &what) const {
    throw data_error(source_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                     what);
  }

  // A row that is too long is reported at its first value past the width, one that is too
  // short where its next value is missing.
  void check_width(std::string_view text, std::size_t number, std::size_t offset) {
    const std::size_t n = row_.size();
    const auto column_of = [&](std::size_t expected) {
      return (n > expected ? columns_[expected] : end_column(text)) + offset;
    };
    if (m_.rows() == 0) {
      if (width_ != 0)
        if (const auto fault = frontend::check_row_length(n, width_))
          fail(number, column_of(width_),
               "row has " + std::to_string(n) + (n == 1 ? " value; " : " values; ") +
                   frontend::message("a row of Y", *fault));
      m_.width = n;
    } else if (n != m_.width) {
      fail(number, column_of(m_.width),
           "row has " + std::to_string(n) + " values, but the first row (line " +
               std::to_string(m_.lines.front()) + ") has " + std::to_string(m_.width));
    }
  }

  const std::string &source_;
  const std::size_t width_; // 0: any width, the first row's
  RowMatrix m_;
  bool seen_data_ = false; // a line other than blanks and comments has been read
  std::vector<double> row_;
  std::vector<std::size_t> columns_;
};

} // namespace

RowMatrix read_rows(std::streambuf &in, const std::string &source, std::size_t width) {
  RowParser parser(source, width);
  std::string line;
  for (std::size_t number = 1; next_line(in, line); ++number) parser.add_line(line, number);
  return parser.take();
}

RowMatrix read_rows(std::istream &in, const std::string &source, std::size_t width) {
  if (in.rdbuf() == nullptr) throw data_error("cannot read " + source);
  return read_rows(*in.rdbuf(), source, width);
}

RowMatrix read_rows_from(const std::string &path, std::size_t width) {
  InputSource input(path);
  return read_rows(input.bytes(), input.name(), width);
}

} // namespace srx::cli
