// Strict reading of numbers typed by a user: the whole token must be one number in the
// ordinary decimal notation of a double (std::from_chars), optionally preceded by '+'.
// Anything else is refused with a reason, never guessed at: trailing characters, an empty
// token, a value outside the range of a double, and the words for infinity and not-a-number.
#ifndef SERIX_TOOLS_NUMBERS_H
#define SERIX_TOOLS_NUMBERS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace srx::cli {

enum class NumberFault {
  none,
  empty,        // nothing where a number belongs
  malformed,    // not a number, or a number followed by other characters
  out_of_range, // too large in magnitude, or so small that it would round to zero
  not_finite,   // inf or nan written out
  not_integer,  // a whole number was asked for
};

// Human-readable reason, e.g. "malformed number".
std::string_view describe(NumberFault fault);

NumberFault parse_double(std::string_view token, double &value);
NumberFault parse_int(std::string_view token, long long &value);

// One value of a list, with its 1-based column in the text it came from.
struct ListFault {
  NumberFault fault = NumberFault::none;
  std::size_t column = 0;
  std::string token;
};

// Values separated by a comma or by white space (or both: "0.5, 0.3 0.1" holds three values).
// An empty or all-blank text is the empty list; an empty item (",1", "1,,2", "1,") is a fault,
// reported at the column where the missing value belongs. When `columns` is given, it receives
// the 1-based column at which each value begins.
ListFault parse_list(std::string_view text, std::vector<double> &values,
                     std::vector<std::size_t> *columns = nullptr);

} // namespace srx::cli

#endif
