// Paths past the classic MAX_PATH limit. Without the system's long-path
// setting (off by default) a file call refuses such a path unless it comes in
// the \\?\ form, which the system takes verbatim: full, '\' only, no "." or
// "..". So a long path is made full first.
#include <windows.h>

#include <optional>

#include "platform/win32_internal.h"

namespace platform {
namespace {

// CreateDirectoryW keeps room for an 8.3 name below MAX_PATH; a shorter path
// works in every call.
constexpr std::size_t classic_limit = MAX_PATH - 12;

bool has_device_prefix(std::wstring_view path) {
  return path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\") || path.starts_with(L"\\??\\");
}

// GetFullPathNameW takes a long path without the prefix and resolves "." and
// ".." and '/' as the classic form would; nullopt when it fails.
std::optional<std::wstring> full_path(const std::wstring& path) {
  std::wstring full(path.size() + 16, L'\0');
  while (true) {
    DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);  // n is the size needed, terminator included
  }
}

}  // namespace

namespace win32 {

std::wstring extended_path(std::wstring path) {
  if (path.empty() || has_device_prefix(path)) return path;
  // A path that cannot be made full stays as it is; the file call then
  // gives the error.
  std::optional<std::wstring> full = full_path(path);
  if (!full) return path;
  if (has_device_prefix(*full)) return *std::move(full);
  if (full->starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);  // \\server\share
  return L"\\\\?\\" + *full;
}

std::wstring file_path(std::string_view utf8) {
  std::wstring wide = to_wide(utf8);
  if (wide.size() < classic_limit) return wide;
  return extended_path(std::move(wide));
}

}  // namespace win32

std::string path_for_library(const std::string& path) {
  std::wstring wide = win32::to_wide(path);
  if (wide.size() < classic_limit) return path;
  return win32::to_utf8_lossy(win32::extended_path(std::move(wide)));
}

}  // namespace platform
