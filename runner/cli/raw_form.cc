/*
 * Builds a quoted copy of the argument in one pass from left to right. Each turn takes the first
 * branch that fits and moves the index past exactly the bytes it wrote out. The surrogate check
 * has to come before the UTF-8 decoder: a surrogate is not valid UTF-8 and would otherwise appear
 * as three separate \x escapes.
 */
#include "runner/cli/raw_form.h"

#include "platform/utf8.h"

namespace runner::cli {
namespace {

void append_hex(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

// The unit of a surrogate in its three-byte form ED A0..BF 80..BF at `i`, or
// 0 when there is none.
unsigned surrogate_at(std::string_view bytes, std::size_t i) {
  if (i + 3 > bytes.size()) return 0;
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
  const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
  // After ED, a second byte of 80..9F belongs to an ordinary character (U+D000 to U+D7FF), so only
  // A0..BF marks a surrogate.
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || b2 < 0x80 || b2 > 0xBF) return 0;
  // ED A0 80 gives 0xD000 | 0x20 << 6 | 0 = 0xD800.
  return 0xD000u | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
}

void append_unit(std::string& out, unsigned unit) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += "\\u";
  // Shifts of 12, 8, 4 and 0 give four digits, highest first.
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[unit >> shift & 0xF];
}

}  // namespace

std::string raw_form(std::string_view bytes, platform::ArgUnits units) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x20 || byte == 0x7F) {
      append_hex(out, byte);
      ++i;
    } else if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
      ++i;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
    } else if (unsigned unit = units == platform::ArgUnits::utf16 ? surrogate_at(bytes, i) : 0) {
      append_unit(out, unit);
      i += 3;
    } else {
      const platform::Utf8Char ch = platform::next_utf8_char(bytes.substr(i));
      if (ch.valid) {
        out += bytes.substr(i, ch.size);
        i += ch.size;
      } else {
        // Byte by byte, so each invalid one shows.
        append_hex(out, byte);
        ++i;
      }
    }
  }
  out += '"';
  return out;
}

}  // namespace runner::cli
