// Writing all of a buffer to a handle, and the process-wide set-up.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/win32_internal.h"
#include "platform/shared_internal.h"

namespace platform {
namespace win32 {

Status write_all(void* handle, std::string_view bytes, const char* call, const std::string& path) {
  // WriteFile takes a 32-bit count.
  constexpr std::size_t max_chunk = std::size_t{1} << 30;
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min(bytes.size(), max_chunk));
    if (!::WriteFile(static_cast<HANDLE>(handle), bytes.data(), chunk, &written, nullptr))
      return last_error(call, path);
    if (written == 0) {
      return detail::failed_to_write_whole(call, path);
    }
    bytes.remove_prefix(written);
  }
  return Status::success();
}

Status read_to_end(void* handle, std::string& sink, const char* call, const std::string& path,
                   std::size_t max_bytes) {
  const bool pipe = ::GetFileType(static_cast<HANDLE>(handle)) == FILE_TYPE_PIPE;
  // Read straight into the string, a moderate piece at a time: no buffer on
  // the stack (test threads may have small stacks) and no copy.
  constexpr std::size_t piece = 65536;
  for (std::size_t taken = 0; taken < max_bytes;) {
    const std::size_t at = sink.size();
    const auto want = static_cast<DWORD>(std::min(piece, max_bytes - taken));
    sink.resize(at + want);
    DWORD n = 0;
    const BOOL read = ::ReadFile(static_cast<HANDLE>(handle), sink.data() + at, want, &n, nullptr);
    const DWORD code = read ? ERROR_SUCCESS : ::GetLastError();
    sink.resize(at + n);
    if (!read) {
      if (code == ERROR_BROKEN_PIPE) break;  // every writer has closed its end
      return os_error(code, call, path);
    }
    if (n == 0 && !pipe) break;
    taken += n;
  }
  return Status::success();
}

}  // namespace win32

// Windows has no SIGPIPE: a write to a closed pipe already fails with an
// error instead of ending the process. What can stall a process for good is
// a dialog nobody answers: a crash's, a critical error's (a drive not
// ready) or a missing file's. None is shown, for this process nor for its
// children, which inherit the error mode.
void init_process() {
  constexpr UINT no_dialogs = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
  ::SetErrorMode(::GetErrorMode() | no_dialogs);
  static const bool registered = std::atexit([] { end_console_output(); }) == 0;
  (void)registered;
}

}  // namespace platform
