#include "platform/utf8.h"

#include <utility>

namespace platform {
namespace {

// Length of the valid sequence starting s, or 0 when it is invalid; `bad`
// then receives the length of the maximal invalid subpart (>= 1), and
// `cut_short` whether that part is all of `s` and more bytes could still
// complete it.
std::size_t valid_len(std::string_view s, std::size_t& bad, bool& cut_short) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(0);
  bad = 1;
  cut_short = false;
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // Only the second byte needs a narrower range: E0 80 would begin an overlong form, ED A0 a
    // surrogate (D800 and up), F0 80 another overlong form and F4 90 the value 0x110000.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= s.size()) {
      cut_short = true;
      return 0;
    }
    unsigned char d = b(k);
    if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) return 0;
    // Bytes accepted so far belong to the invalid part, the failing one does not: for E2 82 41,
    // `bad` ends as 2 and 41 is read next as a character of its own.
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

Utf8Char next_utf8_char(std::string_view bytes) {
  std::size_t bad;
  bool cut_short;
  const std::size_t n = valid_len(bytes, bad, cut_short);
  if (n == 0) return Utf8Char{U'\uFFFD', bad, false};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  // The lead byte keeps 7, 5, 4 or 3 bits; each continuation byte 6.
  char32_t cp = n == 1 ? lead : lead & (0x7Fu >> n);
  // For E2 82 AC, n is 3 and the lead gives 2; the two steps make 0x82, then 0x20AC.
  for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(bytes[k]) & 0x3Fu);
  return Utf8Char{cp, n, true};
}

bool is_incomplete_utf8(std::string_view bytes) {
  // valid_len reads the first byte unconditionally, so empty input must stop here.
  if (bytes.empty()) return false;
  std::size_t bad;
  bool cut_short;
  return valid_len(bytes, bad, cut_short) == 0 && cut_short;
}

std::size_t utf8_char_count(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < bytes.size(); i += next_utf8_char(bytes.substr(i)).size) ++count;
  return count;
}

std::string utf8_lossy(std::string_view bytes) {
  // Sized first: the output of a large invalid text is three times its
  // input, and growing to it would hold twice as much for a moment.
  std::size_t size = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char ch = next_utf8_char(bytes.substr(i));
    size += ch.valid ? ch.size : 3;
    i += ch.size;
  }
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char ch = next_utf8_char(bytes.substr(i));
    if (ch.valid) {
      out.append(bytes.substr(i, ch.size));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += ch.size;
  }
  return out;
}

std::string utf8_lossy_from(std::string&& bytes) {
  if (is_valid_utf8(bytes)) return std::move(bytes);
  std::string out = utf8_lossy(bytes);
  bytes = std::string();  // freed before the caller's next step, not after
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char ch = next_utf8_char(bytes.substr(i));
    if (!ch.valid) return false;
    i += ch.size;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace platform
