// The process's arguments from the UTF-16 command line: the narrow argv of
// main went through the ANSI code page and may have lost characters.
#include <windows.h>
#include <shellapi.h>

#include "platform/platform.h"
#include "platform/win32_internal.h"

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

}  // namespace

void init_args(int argc, char** argv) {
  auto& store = arg_store();
  store.clear();
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) store.push_back(win32::to_utf8_keeping_surrogates(wide[i]));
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
