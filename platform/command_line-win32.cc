// The command line and the environment block a child is started with:
// quoting that the C runtime splits back into the same arguments, and
// variables sorted and compared as Windows does. Used to start children
// here, in the test-only calls and in the tests that start Windows programs.
#include <windows.h>

#include <algorithm>

#include "platform/process.h"
#include "platform/win32_internal.h"

namespace platform::win32 {
namespace {

// The name part of "NAME=value"; a leading '=' belongs to the name (the
// per-drive directories are kept as "=C:=C:\dir").
std::wstring_view name_of(std::wstring_view entry) {
  std::size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

// Names compared as Windows compares them: ordinal, case-insensitive.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

}  // namespace

std::wstring environment_block(std::wstring_view parent,
                               const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::wstring> entries;
  while (!parent.empty() && parent.front() != L'\0') {
    std::size_t end = parent.find(L'\0');
    if (end == std::wstring_view::npos) end = parent.size();
    entries.emplace_back(parent.substr(0, end));
    parent.remove_prefix(std::min(end + 1, parent.size()));
  }
  for (const auto& [name, value] : changes) {
    std::wstring wide_name = to_wide(name);
    std::erase_if(entries,
                  [&](const std::wstring& e) { return compare_names(name_of(e), wide_name) == 0; });
    entries.push_back(wide_name + L"=" + to_wide(value));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return compare_names(name_of(a), name_of(b)) < 0;
                   });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  // An empty block still needs its two NULs.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args) {
  // The program name is parsed without escapes: up to the closing quote.
  return L"\"" + std::wstring(program) + L"\"" + to_wide(windows_arguments(args));
}

}  // namespace platform::win32
