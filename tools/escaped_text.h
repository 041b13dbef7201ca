// User data shown inside messages. A message goes to a terminal or a log, so characters that
// would move the cursor, ring the bell, switch the terminal's mode or reorder the text
// (bidirectional controls), and bytes that are not UTF-8 at all, are written as escapes instead
// of being echoed raw. Printable UTF-8 (accented letters, other scripts) is kept as it is.
#ifndef SERIX_TOOLS_ESCAPED_TEXT_H
#define SERIX_TOOLS_ESCAPED_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace srx::cli {

// `bytes` between single quotes, with the characters described above escaped: \t \n \r for
// those controls, \xHH for the other C0 controls, DEL and every byte that is not part of valid
// UTF-8, \u{HHHH} for invisible format characters (C1 controls, zero-width and bidirectional
// marks, line and paragraph separators, the byte-order mark); a backslash or a quote is
// preceded by a backslash, so the quoted text reads back unambiguously. At most `max_bytes`
// bytes of the input are shown (cut before a character that would not fit); when some are
// left out, "... (N bytes)" follows the closing quote.
std::string quoted(std::string_view bytes, std::size_t max_bytes = 40);

// `text` with the same characters escaped, but backslashes and quotes left alone: text that is
// already printable comes back unchanged, so a whole message may pass through this once more
// as it is written out.
std::string printable(std::string_view text);

// True when `text` is valid UTF-8 and holds no character that quoted() would escape, other than
// a backslash or a quote.
bool is_printable(std::string_view text);

} // namespace srx::cli

#endif
