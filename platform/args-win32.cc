// The process's arguments from the UTF-16 command line: the narrow argv of
// main went through the ANSI code page and may have lost characters.
#include <windows.h>
#include <shellapi.h>

#include "platform/platform.h"

namespace platform {
namespace {

std::vector<std::string>& arg_store() {
  static std::vector<std::string> store;
  return store;
}

ArgUnits& units_store() {
  static ArgUnits units = ArgUnits::bytes;
  return units;
}

void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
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

// UTF-16 to UTF-8, keeping an unpaired surrogate as its three-byte form so
// that the runner can refuse the argument and still show which unit it was.
std::string to_utf8_keeping_surrogates(const wchar_t* arg) {
  std::string out;
  for (std::size_t i = 0; arg[i] != L'\0'; ++i) {
    char32_t w = static_cast<char16_t>(arg[i]);
    char32_t next = static_cast<char16_t>(arg[i + 1]);  // L'\0' at the end
    if (w >= 0xD800 && w <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      append_code_point(out, 0x10000 + ((w - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else {
      append_code_point(out, w);
    }
  }
  return out;
}

}  // namespace

void init_args(int argc, char** argv) {
  auto& store = arg_store();
  store.clear();
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) store.push_back(to_utf8_keeping_surrogates(wide[i]));
    ::LocalFree(wide);
    units_store() = ArgUnits::utf16;
    return;
  }
  // Only when the system cannot split its own command line (out of memory):
  // the code page's version is better than none.
  for (int i = 0; i < argc && argv && argv[i]; ++i) store.emplace_back(argv[i]);
  units_store() = ArgUnits::bytes;
}

const std::vector<std::string>& args() { return arg_store(); }

ArgUnits arg_units() { return units_store(); }

}  // namespace platform
