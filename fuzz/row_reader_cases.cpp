// The command line's reading of every input of the row reader's corpus, for the tests of the
// other readers of the same text (the Dask reader): one JSON object a line with the input's
// name, its text and the number of values its rows must hold (hexadecimal bytes), and what the
// command line makes of it: the rows (each value as the hexadecimal bits of its double) with
// their lines, or the message of the first fault, the source named {FILE}.
//
//   row_reader_cases CORPUS_DIRECTORY
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "row_reader.h"
#include "row_text.h"
#include "tool_error.h"

namespace {

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string json_string(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string reading(const srx::fuzz::RowReaderInput &in) {
  std::istringstream text(in.text);
  std::ostringstream out;
  try {
    const srx::cli::RowMatrix m = srx::cli::read_rows(text, "{FILE}", in.width);
    out << "\"ok\": true, \"columns\": " << m.width << ", \"lines\": [";
    for (std::size_t i = 0; i < m.lines.size(); ++i) out << (i ? ", " : "") << m.lines[i];
    out << "], \"values\": [";
    for (std::size_t i = 0; i < m.values.size(); ++i) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &m.values[i], sizeof bits);
      char buf[24];
      std::snprintf(buf, sizeof buf, "\"%016llx\"", static_cast<unsigned long long>(bits));
      out << (i ? ", " : "") << buf;
    }
    out << "]";
  } catch (const srx::cli::ToolError &e) {
    out << "\"ok\": false, \"message\": " << json_string(e.what());
  }
  return out.str();
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: row_reader_cases CORPUS_DIRECTORY\n");
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(argv[1]))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto &path : files) {
    std::ifstream f(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.empty()) continue;
    const auto in = srx::fuzz::row_reader_input(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                                                bytes.size());
    std::printf("{\"name\": %s, \"text\": \"%s\", \"width\": %zu, %s}\n",
                json_string(path.filename().string()).c_str(), hex(in.text).c_str(), in.width,
                reading(in).c_str());
  }
  return 0;
}
