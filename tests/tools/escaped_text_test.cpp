// User data quoted in messages: printable UTF-8 is kept, everything else is escaped, and the
// quoted text reads back unambiguously.
#include <gtest/gtest.h>

#include <string>

#include "escaped_text.h"

namespace srx::test {
namespace {

using namespace std::string_literals;

// Sends a table of raw byte strings through cli::quoted, compares the quoted text, and then checks
// that the result is printable and that cli::printable leaves it alone. Two further tests pin the
// length limit and how printable differs from quoted: it escapes controls and bad bytes but leaves
// backslashes and quotes as they are.
struct QuoteCase {
  const char *name;
  // std::string rather than const char *, so that rows written with the s suffix keep their zero
  // bytes, at which a C string would end.
  std::string bytes, quoted;
};

void PrintTo(const QuoteCase &c, std::ostream *os) { *os << c.name; }

class Quoted : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(Quoted, EscapesWhatIsNotPrintable) {
  const QuoteCase &c = GetParam();
  const std::string q = cli::quoted(c.bytes);
  EXPECT_EQ(q, c.quoted);
  EXPECT_TRUE(cli::is_printable(q));
  // Escaping again changes nothing once the text is printable.
  EXPECT_EQ(cli::printable(q), q);
}

// Some literals are split after a hex escape because the escape takes every hex digit that
// follows: unsplit, \x85b would be one value too large for a char.
const QuoteCase quote_cases[] = {
    {"plain", "1.5e3", "'1.5e3'"},
    {"named_controls", "a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
    {"other_controls", "\0\x01\x1b[2J\x7f"s, "'\\x00\\x01\\x1B[2J\\x7F'"},
    {"backslash_and_quote", "a\\'b", "'a\\\\\\'b'"},
    {"accented_letters_kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "'caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80'"},
    {"c1_control", "a\xC2\x85" "b", "'a\\u{0085}b'"},
    {"bidirectional_override", "1\xE2\x80\xAE" "2", "'1\\u{202E}2'"},
    {"line_separator", "\xE2\x80\xA8", "'\\u{2028}'"},
    {"byte_order_mark", "\xEF\xBB\xBF" "1", "'\\u{FEFF}1'"},
    {"lone_continuation_byte", "\x80x", "'\\x80x'"},
    {"overlong_encoding", "\xC0\xAF", "'\\xC0\\xAF'"},
    {"overlong_three_bytes", "\xE0\x80\xAF", "'\\xE0\\x80\\xAF'"},
    {"surrogate_half", "\xED\xA0\x80", "'\\xED\\xA0\\x80'"},
    {"beyond_unicode", "\xF4\x90\x80\x80", "'\\xF4\\x90\\x80\\x80'"},
    {"sequence_cut_at_the_end", "1\xE2\x82", "'1\\xE2\\x82'"},
    {"utf16_text", "\xFF\xFE" "1\0,\0"s, "'\\xFF\\xFE1\\x00,\\x00'"},
};

INSTANTIATE_TEST_SUITE_P(Bytes, Quoted, ::testing::ValuesIn(quote_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The limit counts input bytes, without the added quotes: "abc" at limit 3 comes back whole with
// no suffix.
TEST(QuotedText, LongTextIsCutBeforeACharacterThatWouldNotFit) {
  EXPECT_EQ(cli::quoted(std::string(50, 'a'), 40), "'" + std::string(40, 'a') + "'... (50 bytes)");
  EXPECT_EQ(cli::quoted("abc", 3), "'abc'");
  // The euro sign takes bytes 3 to 5 of 6; with room for 4 it is left out whole.
  EXPECT_EQ(cli::quoted("abc\xE2\x82\xAC!", 4), "'abc'... (7 bytes)");
}

TEST(QuotedText, PrintableLeavesBackslashesButEscapesControls) {
  EXPECT_EQ(cli::printable("a\\x41 'q'"), "a\\x41 'q'");
  EXPECT_EQ(cli::printable("bad \xFF byte\n"), "bad \\xFF byte\\n");
  EXPECT_FALSE(cli::is_printable("tab\t"));
  // A lead byte without its continuation byte.
  EXPECT_FALSE(cli::is_printable("\xC3"));
  EXPECT_TRUE(cli::is_printable("\xC3\xA9 \\ '"));
}

} // namespace
} // namespace srx::test
