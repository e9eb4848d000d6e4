// UTF-8 <-> UTF-16 by hand: exact for valid text, and no code page or locale
// of the system can change the result.
#include "platform/win32_internal.h"
#include "platform/utf8.h"

namespace platform::win32 {
namespace {

bool is_high(wchar_t w) { return w >= 0xD800 && w <= 0xDBFF; }
bool is_low(wchar_t w) { return w >= 0xDC00 && w <= 0xDFFF; }

// What becomes of an unpaired surrogate.
enum class Unpaired { fail, replace, keep };

// Decodes `wide`; an unpaired surrogate ends the decoding with false, gives
// U+FFFD, or is kept in its own three-byte form, as `unpaired` says.
bool decode(std::wstring_view wide, std::string& out, Unpaired unpaired) {
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wchar_t w = wide[i];
    if (is_high(w) && i + 1 < wide.size() && is_low(wide[i + 1])) {
      char32_t c = 0x10000 + ((static_cast<char32_t>(w) - 0xD800) << 10) +
                   (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
      append_utf8(out, c);
      ++i;
    } else if (is_high(w) || is_low(w)) {
      if (unpaired == Unpaired::fail) return false;
      append_utf8(out, unpaired == Unpaired::keep ? static_cast<char32_t>(w) : 0xFFFD);
    } else {
      append_utf8(out, static_cast<char32_t>(w));
    }
  }
  return true;
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
  // Invalid input is first made valid, so the decoding below can trust it.
  std::string valid;
  if (!is_valid_utf8(utf8)) {
    valid = utf8_lossy(utf8);
    utf8 = valid;
  }
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i + k])); };
    char32_t c;
    std::size_t n;
    if (b(0) < 0x80) {
      c = b(0), n = 1;
    } else if (b(0) < 0xE0) {
      c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F), n = 2;
    } else if (b(0) < 0xF0) {
      c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), n = 3;
    } else {
      c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F), n = 4;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    i += n;
  }
  return out;
}

std::optional<std::string> to_utf8(std::wstring_view wide) {
  std::string out;
  if (!decode(wide, out, Unpaired::fail)) return std::nullopt;
  return out;
}

std::string to_utf8_lossy(std::wstring_view wide) {
  std::string out;
  decode(wide, out, Unpaired::replace);
  return out;
}

std::string to_utf8_keeping_surrogates(std::wstring_view wide) {
  std::string out;
  decode(wide, out, Unpaired::keep);
  return out;
}

}  // namespace platform::win32
