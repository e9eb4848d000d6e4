// UTF-8 <-> UTF-16 without the system's conversion calls, so no code page or
// locale changes the result: UTF-8 is read by the one decoder of utf8.h
// (U+FFFD for each maximal invalid part), UTF-16 by the surrogate rules below.
// And the UTF-16 text of a system call that answers a string of any length.
#include "platform/utf8.h"
#include "platform/win32_internal.h"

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
  std::wstring out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    // An invalid sequence comes as U+FFFD, one for each maximal invalid part.
    const Utf8Char ch = next_utf8_char(utf8);
    utf8.remove_prefix(ch.size);
    if (ch.code_point >= 0x10000) {
      const char32_t c = ch.code_point - 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<wchar_t>(ch.code_point);
    }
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

// The text of a system call, as long as it answers.
std::optional<std::wstring> sized_text(
    const std::function<unsigned long(wchar_t*, unsigned long)>& call, std::size_t first_size) {
  std::wstring text(first_size, L'\0');
  while (true) {
    const unsigned long n = call(text.data(), static_cast<unsigned long>(text.size()));
    if (n == 0) return std::nullopt;
    if (n < text.size()) {
      text.resize(n);
      return text;
    }
    text.resize(n);  // n is the size needed, terminator included
  }
}

}  // namespace platform::win32
