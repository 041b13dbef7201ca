// What an input of the row reader's fuzz target stands for: the text handed to the reader, the
// number of values its rows must hold and how many bytes it is handed at a time (see the layout
// at the top of row_reader_target.cpp). Shared by the target and by the program that gives the
// command line's reading of the corpus to other readers' tests.
#ifndef SERIX_FUZZ_ROW_TEXT_H
#define SERIX_FUZZ_ROW_TEXT_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace srx::fuzz {

struct Written {
  std::string text;
  std::vector<double> values;
  std::vector<std::size_t> lines;
};

inline const char *const blanks[] = {" ", "\t", "\v", "\f", "  ", " \t "};
inline const char *const separators[] = {",", " ", "\t", ", ", " ,", " , ", "\t,\t", "  \t ", "\v", ",\f"};
inline const char *const line_ends[] = {"\n", "\r\n", "\r"};

// A finite double: usually eight raw bytes (any exponent, subnormals, both zeros), sometimes a
// value of the small grid.
inline double finite_value(ByteReader &r) {
  const double raw = r.raw_double();
  if (std::isfinite(raw)) return raw;
  const double v = r.value();
  return std::isfinite(v) ? v : 0.5;
}

// `v` in one of the forms a person or a program writes, each of which reads back to v exactly.
inline std::string formatted(double v, std::uint8_t how) {
  char buf[512];
  switch (how % 7) {
  case 0: return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  case 1:
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr);
  case 2:
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
  case 3: std::snprintf(buf, sizeof buf, "%.17g", v); return buf;
  case 4: std::snprintf(buf, sizeof buf, "%.16E", v); return buf;
  case 5: std::snprintf(buf, sizeof buf, "%+.40g", v); return buf;
  default: {
    const std::string s(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    return s[0] == '-' ? s : "+" + s;
  }
  }
}

inline Written write_rows(ByteReader &r, std::size_t &asked) {
  Written w;
  const std::size_t rows = r.byte() % 12, width = 1 + r.byte() % 5;
  if (asked != 0) asked = width;
  const bool last_line_end = r.byte() % 4 != 0;
  if (r.byte() % 4 == 0) w.text = "\xEF\xBB\xBF";
  std::size_t line = 0;
  std::string previous_end;
  // A line end after the content; an empty line after a lone CR must not end in a bare LF, which
  // would join the CR into one CR LF.
  const auto end_line = [&](const std::string &content, bool last) {
    std::string end = line_ends[r.byte() % 3];
    if (content.empty() && previous_end == "\r" && end == "\n") end = "\r\n";
    w.text += content;
    if (!last || last_line_end) w.text += end;
    previous_end = end;
    ++line;
  };
  for (std::size_t k = 0; k < rows; ++k) {
    for (std::size_t junk = r.byte() % 4; junk > 0; --junk) {
      std::string content = blanks[r.byte() % 6];
      if (r.byte() % 2 == 0) {
        content = content.substr(0, r.byte() % 2) + "#";
        for (std::size_t c = r.byte() % 8; c > 0; --c) {
          const char b = static_cast<char>(r.byte());
          content += (b == '\n' || b == '\r') ? '#' : b;
        }
      } else if (r.byte() % 2 == 0) {
        content.clear();
      }
      end_line(content, false);
    }
    std::string content = r.byte() % 3 == 0 ? blanks[r.byte() % 6] : "";
    for (std::size_t c = 0; c < width; ++c) {
      if (c > 0) content += separators[r.byte() % 10];
      const double v = finite_value(r);
      content += formatted(v, r.byte());
      w.values.push_back(v);
    }
    if (r.byte() % 4 == 0) content += blanks[r.byte() % 6];
    w.lines.push_back(line + 1);
    end_line(content, k + 1 == rows);
  }
  return w;
}

struct RowReaderInput {
  std::string text;
  std::size_t width = 0; // values each row must hold (0: any number, the first row's)
  std::size_t chunk = 0; // bytes handed to the reader at a time (0: all at once)
  bool generated = false;
  Written written;       // with generated: the rows the text was written from
};

// Decodes an input of at least one byte.
inline RowReaderInput row_reader_input(const std::uint8_t *data, std::size_t size) {
  RowReaderInput in;
  const std::uint8_t mode = data[0];
  in.chunk = (mode >> 1) & 15;
  in.width = (mode >> 5) & 3;
  in.generated = (mode & 1) != 0;
  if (in.generated) {
    ByteReader r(data + 1, size - 1);
    in.written = write_rows(r, in.width);
    in.text = in.written.text;
  } else {
    in.text.assign(reinterpret_cast<const char *>(data) + 1, size - 1);
  }
  return in;
}

} // namespace srx::fuzz

#endif
