// The factors t of --scale read from a file: one number a line, with the text rules of the rows
// of Y (row_reader.h: blank lines and '#' comments skipped, LF, CR LF or CR line ends, a byte
// order mark, a header line of names), "-" for standard input.
#ifndef SERIX_TOOLS_SCALE_FILE_H
#define SERIX_TOOLS_SCALE_FILE_H

#include <string>
#include <vector>

namespace srx::cli {

// Whether --scale TEXT names an input rather than giving the factors: it is "-" or an existing
// file. The caller asks only when TEXT is not a list of numbers, so a list always wins.
bool names_scale_file(const std::string &text);

// The factors of the file, in order. A data error names the input and the line for a line that
// is not one number, a factor that is negative, NaN or infinite, and an input without factors.
std::vector<double> read_scale_file(const std::string &path);

} // namespace srx::cli

#endif
