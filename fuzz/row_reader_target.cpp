// Fuzz target for the command line's reader of the rows of Y.
//
// The first byte chooses what the rest is:
//   bit 0      0: the rest is the text itself, any bytes at all;
//              1: the rest drives a writer that puts rows of random doubles into text, with
//                 random separators (commas, blanks, tabs, mixed), number formats, line ends
//                 (LF, CR LF, lone CR, none after the last line), comment and blank lines and
//                 a byte-order mark;
//   bits 1-4   the input is handed to the reader this many bytes at a time (0: all at once),
//              so that a CR LF split between two reads is exercised;
//   bits 5-6   the number of eigenvalues the rows must hold (0: any number, the first row's;
//              for written rows, any other number stands for their width).
// Properties checked for every input:
//   - the result does not depend on how the input is split into reads;
//   - written rows read back to exactly the same doubles, bit for bit, on the lines they were
//     written to, and there are as many rows as were written;
//   - any text is read exactly as an independent reading of the rules reads it (lines split at
//     LF, CR LF and lone CR; blank and '#' lines skipped, and a first other line of names;
//     numbers checked against the decimal grammar and converted by strtod): the same rows, or
//     an error whose message begins with "SOURCE:LINE:COLUMN: " at the first fault; there is
//     never a partial result;
//   - the message holds no control character and no byte that is not UTF-8, whatever the text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "escaped_text.h"
#include "fuzz_support.h"
#include "row_reader.h"
#include "row_text.h"
#include "tool_error.h"

namespace {

using srx::fuzz::RowReaderInput;
using srx::fuzz::row_reader_input;
using srx::fuzz::same_bits;
using srx::fuzz::Written;

const std::string source = "Y.txt";

// Hands out `text` at most `chunk` bytes per read.
class ChunkedBuffer : public std::streambuf {
public:
  ChunkedBuffer(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}

protected:
  int_type underflow() override {
    if (at_ == text_.size()) return traits_type::eof();
    const std::size_t k = std::min(chunk_, text_.size() - at_);
    char *begin = const_cast<char *>(text_.data()) + at_;
    setg(begin, begin, begin + k);
    at_ += k;
    return traits_type::to_int_type(*begin);
  }

private:
  std::string_view text_;
  std::size_t chunk_, at_ = 0;
};

// What reading gives: the rows, or the message of the error.
struct Outcome {
  bool ok = false;
  srx::cli::RowMatrix rows;
  std::string message;
};

Outcome read(std::string_view text, std::size_t chunk, std::size_t width) {
  ChunkedBuffer in(text, chunk == 0 ? std::max<std::size_t>(text.size(), 1) : chunk);
  Outcome o;
  try {
    o.rows = srx::cli::read_rows(in, source, width);
    o.ok = true;
  } catch (const srx::cli::ToolError &e) {
    FUZZ_REQUIRE(e.status() == srx::cli::exit_data_error);
    o.message = e.what();
  }
  return o;
}

bool same_outcome(const Outcome &a, const Outcome &b) {
  if (a.ok != b.ok) return false;
  if (!a.ok) return a.message == b.message;
  return a.rows.width == b.rows.width && a.rows.lines == b.rows.lines &&
         a.rows.values.size() == b.rows.values.size() &&
         same_bits(a.rows.values, b.rows.values.data());
}

// ---- the rules read independently ------------------------------------------------------------

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// [+-]? (d+ (. d*)? | . d+) ([eE] [+-]? d+)?
bool decimal_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < t.size() && digit(t[i])) ++i, ++e;
    if (e == 0) return false;
  }
  return i == t.size();
}

bool nonzero_mantissa(std::string_view t) {
  for (char c : t) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// The value of a token, or nothing when it is not a finite double written in decimal.
std::optional<double> token_value(std::string_view t) {
  if (!decimal_syntax(t)) return std::nullopt;
  const std::string s(t);
  const double v = std::strtod(s.c_str(), nullptr);
  if (std::isinf(v) || (v == 0.0 && nonzero_mantissa(t))) return std::nullopt;
  return v;
}

struct Expected {
  bool ok = true;
  std::vector<double> values;
  std::vector<std::size_t> lines;
  std::size_t width = 0, fault_line = 0, fault_column = 0;
};

// The values of one line as (1-based column, token) items; false and `column` at the first
// place the line breaks the grammar  blank* item (separator item)* blank*, where a separator
// is blanks alone or a comma with blanks on either side.
bool split_items(std::string_view line, std::vector<std::pair<std::size_t, std::string_view>> &items,
                 std::size_t &column) {
  items.clear();
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < line.size() && blank(line[i])) ++i;
  };
  skip();
  while (true) {
    const std::size_t start = i;
    while (i < line.size() && line[i] != ',' && !blank(line[i])) ++i;
    const std::string_view token = line.substr(start, i - start);
    if (token.empty() || !token_value(token)) {
      column = start + 1;
      return false;
    }
    items.emplace_back(start + 1, token);
    skip();
    if (i == line.size()) return true;
    if (line[i] == ',') {
      ++i;
      skip();
      if (i == line.size()) {
        column = i + 1;
        return false;
      }
    }
  }
}

// A field of a header line: it begins with an ASCII letter, '_' or '"', holds no control
// character, and is neither a decimal number nor a word for infinity or not-a-number.
bool name_field(std::string_view f) {
  const char c = f[0];
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '"')) return false;
  for (char b : f)
    if (static_cast<unsigned char>(b) < 0x20 || b == 0x7F) return false;
  std::string lower;
  for (char b : f) lower += static_cast<char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
  const bool nan_word = lower.rfind("nan", 0) == 0 &&
                        (lower.size() == 3 || (lower[3] == '(' && lower.back() == ')' &&
                                               lower.find_first_not_of(
                                                   "0123456789abcdefghijklmnopqrstuvwxyz_", 4) ==
                                                   lower.size() - 1));
  return !decimal_syntax(f) && lower != "inf" && lower != "infinity" && !nan_word;
}

// The first line that is neither blank nor a comment is a header, and skipped, when every
// field on it (split at commas and blanks) is a name.
bool header_line(std::string_view line) {
  bool any = false;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ',' || blank(line[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ',' && !blank(line[i])) ++i;
    if (!name_field(line.substr(start, i - start))) return false;
    any = true;
  }
  return any;
}

Expected expected_reading(std::string_view text, std::size_t width) {
  Expected e;
  const auto fault = [&](std::size_t line, std::size_t column) {
    e.ok = false;
    e.fault_line = line;
    e.fault_column = column;
    return e;
  };
  const std::vector<std::string_view> lines = split_lines(text);
  std::vector<std::pair<std::size_t, std::string_view>> items;
  bool seen_data = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string_view line = lines[k];
    const std::size_t number = k + 1;
    std::size_t offset = 0;
    if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(offset = 3);
    std::size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;
    const bool header_possible = !seen_data;
    seen_data = true;
    if (header_possible && header_line(line)) continue;
    std::size_t column = 0;
    if (!split_items(line, items, column)) return fault(number, column + offset);
    const std::size_t want = e.lines.empty() ? width : e.width;
    const bool wrong = want != 0 && items.size() != want;
    if (wrong) {
      std::size_t end = line.size();
      while (blank(line[end - 1])) --end;
      return fault(number, (items.size() > want ? items[want].first : end + 1) + offset);
    }
    if (e.lines.empty()) e.width = items.size();
    for (const auto &item : items) e.values.push_back(*token_value(item.second));
    e.lines.push_back(number);
  }
  return e;
}

void check_against_rules(std::string_view text, const Outcome &got, std::size_t width) {
  const Expected e = expected_reading(text, width);
  FUZZ_REQUIRE(got.ok == e.ok);
  if (e.ok) {
    FUZZ_REQUIRE(got.rows.lines == e.lines);
    FUZZ_REQUIRE(got.rows.values.size() == e.values.size());
    FUZZ_REQUIRE(same_bits(e.values, got.rows.values.data()));
    if (!e.lines.empty()) FUZZ_REQUIRE(got.rows.width == e.width);
  } else {
    const std::string where = source + ":" + std::to_string(e.fault_line) + ":" +
                              std::to_string(e.fault_column) + ": ";
    if (got.message.compare(0, where.size(), where) != 0) {
      std::fprintf(stderr, "expected a message beginning '%s', got '%s'\n", where.c_str(),
                   srx::cli::printable(got.message).c_str());
      FUZZ_REQUIRE(!"the error is where the rules put the first fault");
    }
  }
}

void check_written(const Written &w, const Outcome &got, std::size_t width) {
  if (!got.ok) std::fprintf(stderr, "%s\n", srx::cli::printable(got.message).c_str());
  FUZZ_REQUIRE(got.ok);
  FUZZ_REQUIRE(got.rows.lines == w.lines);
  FUZZ_REQUIRE(got.rows.values.size() == w.values.size());
  FUZZ_REQUIRE(same_bits(w.values, got.rows.values.data()));
  if (!w.lines.empty()) FUZZ_REQUIRE(got.rows.width == width);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const RowReaderInput input = row_reader_input(data, size);
  const std::string &text = input.text;
  const Written &written = input.written;
  const std::size_t chunk = input.chunk, width = input.width;
  const bool generated = input.generated;
  const Outcome whole = read(text, 0, width);
  if (chunk != 0) FUZZ_REQUIRE(same_outcome(whole, read(text, chunk, width)));
  if (!whole.ok) FUZZ_REQUIRE(srx::cli::is_printable(whole.message));
  if (generated) {
    const std::size_t written_width =
        written.values.size() / std::max<std::size_t>(written.lines.size(), 1);
    check_written(written, whole, written_width);
  }
  check_against_rules(text, whole, width);
  return 0;
}
