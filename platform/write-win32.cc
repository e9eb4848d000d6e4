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
