// GetLastError() values to Error: the kinds callers act on and the system's
// own text.
#include <windows.h>

#include "platform/win32_internal.h"

namespace platform {
namespace {

// Codes not listed become `other`; the number itself is not lost, since os_error also stores it in
// the Error. Nothing here yields `would_block` or `addr_in_use`.
ErrorKind kind_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ErrorKind::not_found;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return ErrorKind::already_exists;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return ErrorKind::permission_denied;
    case ERROR_BROKEN_PIPE:
    // A write to a pipe whose other end is closing can fail with this code instead of
    // ERROR_BROKEN_PIPE, so callers see one kind for both.
    case ERROR_NO_DATA: return ErrorKind::broken_pipe;
    case ERROR_OPERATION_ABORTED: return ErrorKind::interrupted;
    default: return ErrorKind::other;
  }
}

std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so the buffer must go back through LocalFree. IGNORE_INSERTS leaves placeholders such
  // as %1 as they are, because no arguments are passed to fill them.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n != 0 && buffer) text.assign(buffer, n);
  if (buffer) ::LocalFree(buffer);
  // The system's texts end with a line break.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "Unknown error " + std::to_string(code);
  return win32::to_utf8_lossy(text);
}

}  // namespace

namespace win32 {

Error os_error(unsigned long code, std::string call, std::string path) {
  return Error{kind_of(code), std::move(call), std::move(path), static_cast<int>(code),
               system_text(code)};
}

}  // namespace win32

Error last_error(std::string call, std::string path) {
  // The thread's last error is read here, so call this before any other system call can overwrite
  // it; a caller that must do more work first saves the code and passes it to win32::os_error.
  return win32::os_error(::GetLastError(), std::move(call), std::move(path));
}

}  // namespace platform
