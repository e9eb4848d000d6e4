// The process's arguments from the UTF-16 command line: the narrow argv of
// main went through the ANSI code page and may have lost characters.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32_internal.h"

// The C runtime's own split of the UTF-16 command line (msvcrt.dll, which
// every program of ours loads; MinGW-w64 provides it for the UCRT too): the
// same rules as main's argv, without its code page. CommandLineToArgvW would
// load shell32.dll and what it needs, which under Wine makes every start of
// a program markedly slower.
struct CrtStartupInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                              CrtStartupInfo* info);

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
  wchar_t** wide = nullptr;
  wchar_t** wide_env = nullptr;
  CrtStartupInfo info{0};
  // The arrays belong to the runtime. No wildcard expansion.
  if (__wgetmainargs(&count, &wide, &wide_env, 0, &info) >= 0 && wide) {
    for (int i = 0; i < count; ++i) store.push_back(win32::to_utf8_keeping_surrogates(wide[i]));
    units_store() = ArgUnits::utf16;
    return;
  }
  // Only when the runtime cannot split its own command line (out of memory):
  // the code page's version is better than none.
  for (int i = 0; i < argc && argv && argv[i]; ++i) store.emplace_back(argv[i]);
  units_store() = ArgUnits::bytes;
}

const std::vector<std::string>& args() { return arg_store(); }

ArgUnits arg_units() { return units_store(); }

}  // namespace platform
