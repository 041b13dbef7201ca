/*
 * Turns text into numbers and reports bad input as a NumberFault. parse_list cuts its text into
 * tokens and hands them to parse_double, which parse_int also uses to tell a fraction from
 * garbage. The parsed values are assigned only on success, while the columns of parse_list fill as
 * it goes.
 */
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace srx::cli {

std::string_view describe(NumberFault fault) {
  switch (fault) {
  case NumberFault::none: return "no fault";
  case NumberFault::empty: return "missing number";
  case NumberFault::malformed: return "malformed number";
  case NumberFault::out_of_range: return "number outside the range of a double";
  case NumberFault::not_finite: return "number that is not finite";
  case NumberFault::not_integer: return "not a whole number";
  }
  return "malformed number";
}

namespace {

// from_chars takes no '+'; a single one is accepted in front of a digit or a point.
std::string_view without_plus(std::string_view token) {
  // A second sign blocks the stripping, since from_chars takes a minus and "+-5" would otherwise
  // read as -5.
  if (token.size() >= 2 && token[0] == '+' && token[1] != '-' && token[1] != '+')
    token.remove_prefix(1);
  return token;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

NumberFault parse_double(std::string_view token, double &value) {
  if (token.empty()) return NumberFault::empty;
  const std::string_view t = without_plus(token);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The end is checked too, so "1e999" is out of range but "1e999x" is malformed.
  if (ec == std::errc::result_out_of_range && end == t.data() + t.size())
    return NumberFault::out_of_range;
  if (ec != std::errc{} || end != t.data() + t.size()) return NumberFault::malformed;
  // from_chars also reads "inf" and "nan", which stop here.
  if (!std::isfinite(v)) return NumberFault::not_finite;
  value = v;
  return NumberFault::none;
}

NumberFault parse_int(std::string_view token, long long &value) {
  if (token.empty()) return NumberFault::empty;
  const std::string_view t = without_plus(token);
  long long v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range) return NumberFault::out_of_range;
  if (ec == std::errc{} && end == t.data() + t.size()) {
    value = v;
    return NumberFault::none;
  }
  // Say "not a whole number" for something that reads as a double, e.g. "2.5" or "1e3".
  double d = 0.0;
  return parse_double(token, d) == NumberFault::none ? NumberFault::not_integer
                                                     : NumberFault::malformed;
}

// Commas, blanks or both separate numbers, and blank text gives an empty list. A fault carries the
// 1-based byte where its token starts: "1, 2,,3" fails at 6 with an empty token.
ListFault parse_list(std::string_view text, std::vector<double> &values,
                     std::vector<std::size_t> *columns) {
  std::vector<double> out;
  if (columns != nullptr) columns->clear();
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip_blanks = [&] {
    while (i < n && is_blank(text[i])) ++i;
  };
  skip_blanks();
  if (i == n) {
    values.clear();
    return {};
  }
  while (true) {
    const std::size_t start = i;
    while (i < n && text[i] != ',' && !is_blank(text[i])) ++i;
    const std::string_view token = text.substr(start, i - start);
    double v = 0.0;
    if (const NumberFault f = parse_double(token, v); f != NumberFault::none)
      return {f, start + 1, std::string(token)};
    out.push_back(v);
    if (columns != nullptr) columns->push_back(start + 1);
    skip_blanks();
    if (i == n) break;
    // The next character is neither blank nor comma here, so the next token has at least one byte
    // and the loop advances.
    if (text[i] != ',') continue; // separated by white space only
    ++i;
    skip_blanks();
    // A comma promises another number, so "1," reports a missing one at column 3.
    if (i == n) return {NumberFault::empty, i + 1, {}};
  }
  values = std::move(out);
  return {};
}

} // namespace srx::cli
