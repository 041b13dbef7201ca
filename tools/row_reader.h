// The rows of Y as text: one row per line, values separated by commas or white space; blank
// lines and lines whose first visible character is '#' are skipped. A line ends at LF, at
// CR LF or at a lone CR (the three conventions text files are written with), or at the end of
// the input; a byte-order mark at the very start is not data. The first line that is not
// skipped is a header, and skipped too, when every field is a name and none a number
// ("y1,y2,y3", or "row,value" of the command's own CSV output).
#ifndef SERIX_TOOLS_ROW_READER_H
#define SERIX_TOOLS_ROW_READER_H

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace srx::cli {

// Rows of equal length stored one after another.
struct RowMatrix {
  std::size_t width = 0;            // values per row
  std::vector<double> values;       // rows() * width values, row-major
  std::vector<std::size_t> lines;   // 1-based line of each row in the source

  std::size_t rows() const noexcept { return lines.size(); }
  const double *row(std::size_t i) const noexcept { return values.data() + i * width; }
};

// Reads every row from `in`, named `source` in messages ("Y.csv", "standard input"). Each row
// must hold as many values as the first one, and exactly `width` unless width is 0 (the rows of
// Y hold one value for each eigenvalue of x, n = width). The first fault throws a
// data error "SOURCE:LINE:COLUMN: what", quoting the offending text with every character
// escaped that is not printable; there is no partial result.
RowMatrix read_rows(std::streambuf &in, const std::string &source, std::size_t width);
RowMatrix read_rows(std::istream &in, const std::string &source, std::size_t width);

// Opens `path` ("-" is standard input) and reads it as above; an input that cannot be opened or
// read is a data error naming it and the reason.
RowMatrix read_rows_from(const std::string &path, std::size_t width);

} // namespace srx::cli

#endif
