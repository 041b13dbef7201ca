#include "escaped_text.h"

#include <cstdint>

namespace srx::cli {

namespace {

// One character of UTF-8 text: its code point and the number of bytes it takes, or, for a
// byte that does not start a well-formed sequence, valid = false and length 1. Well-formed
// means the shortest encoding (no overlong forms), no surrogate halves, nothing above U+10FFFF.
struct Utf8Char {
  std::uint32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

Utf8Char decode(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length = 0;
  std::uint32_t code = 0, least = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) length = 2, code = b0 & 0x1F, least = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, code = b0 & 0x0F, least = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, code = b0 & 0x07, least = 0x10000;
  else return {};
  if (at + length > s.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    if (!continuation(byte(k))) return {};
    code = code << 6 | (byte(k) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length, true};
}

// Characters that do something other than show a glyph: C0 and C1 controls, DEL, and the
// invisible format characters that change how the surrounding text is laid out.
bool is_control_or_format(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

const char hex_digits[] = "0123456789ABCDEF";

void append_hex_byte(std::string &out, unsigned char b) {
  out += "\\x";
  out += hex_digits[b >> 4];
  out += hex_digits[b & 15];
}

void append_code_point(std::string &out, std::uint32_t c) {
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const std::uint32_t digit = (c >> shift) & 15;
    if (digit != 0 || started || shift <= 12) {
      out += hex_digits[digit];
      started = true;
    }
  }
  out += '}';
}

// Appends the character at `at` (decoded as `ch`) escaped if it must be.
void append_escaped(std::string &out, std::string_view s, std::size_t at, const Utf8Char &ch) {
  if (!ch.valid) return append_hex_byte(out, static_cast<unsigned char>(s[at]));
  if (!is_control_or_format(ch.code)) {
    out.append(s.substr(at, ch.length));
    return;
  }
  switch (ch.code) {
  case '\t': out += "\\t"; return;
  case '\n': out += "\\n"; return;
  case '\r': out += "\\r"; return;
  default: break;
  }
  if (ch.code < 0x80) append_hex_byte(out, static_cast<unsigned char>(ch.code));
  else append_code_point(out, ch.code);
}

} // namespace

std::string quoted(std::string_view bytes, std::size_t max_bytes) {
  std::string out = "'";
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Utf8Char ch = decode(bytes, at);
    if (at + ch.length > max_bytes) break;
    if (ch.valid && (ch.code == '\\' || ch.code == '\'')) out += '\\';
    append_escaped(out, bytes, at, ch);
    at += ch.length;
  }
  out += '\'';
  if (at < bytes.size()) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char ch = decode(text, at);
    append_escaped(out, text, at, ch);
    at += ch.length;
  }
  return out;
}

bool is_printable(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char ch = decode(text, at);
    if (!ch.valid || is_control_or_format(ch.code)) return false;
    at += ch.length;
  }
  return true;
}

} // namespace srx::cli
