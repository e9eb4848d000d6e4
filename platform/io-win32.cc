// Reading and writing handles: the one read loop and the one write loop of
// the Windows half, and giving a handle back.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/io_internal.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

// After a pipe answered a read with 0 bytes: whether its writer is still
// there, so that the 0 bytes were a zero-length write and the next read
// waits for more. A pipe that cannot be asked (Wine's stand-in for a Unix
// pipe, ERROR_NOT_SUPPORTED) carries no zero-length writes, and there 0
// bytes are the end, as Wine gives it again on every read.
Result<bool> pipe_writer_present(HANDLE pipe, const std::string& path) {
  DWORD available = 0;
  if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return true;
  const DWORD code = ::GetLastError();
  if (code == ERROR_BROKEN_PIPE || code == ERROR_NOT_SUPPORTED) return false;
  return win32::os_error(code, "PeekNamedPipe", path);
}

}  // namespace

namespace win32 {

bool close_handle(void* handle, HandleKind kind) noexcept {
  return kind == HandleKind::find ? ::FindClose(handle) != 0 : ::CloseHandle(handle) != 0;
}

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

Status read_pieces(void* handle, std::size_t max_bytes,
                   const std::function<bool(std::string_view)>& take, const char* call,
                   const std::string& path) {
  const bool pipe = ::GetFileType(static_cast<HANDLE>(handle)) == FILE_TYPE_PIPE;
  // A moderate piece at a time, on the heap: test threads may have small
  // stacks.
  std::vector<char> buffer(read_piece);
  for (std::size_t taken = 0; taken < max_bytes;) {
    const auto want = static_cast<DWORD>(std::min(buffer.size(), max_bytes - taken));
    DWORD n = 0;
    if (!::ReadFile(static_cast<HANDLE>(handle), buffer.data(), want, &n, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_BROKEN_PIPE) break;  // every writer has closed its end
      return os_error(code, call, path);
    }
    if (n == 0) {
      if (!pipe) break;
      Result<bool> writer = pipe_writer_present(static_cast<HANDLE>(handle), path);
      if (!writer.ok()) return std::move(writer).error();
      if (!writer.value()) break;
    }
    taken += n;
    if (!take(std::string_view(buffer.data(), n))) break;
  }
  return Status::success();
}

Status read_to_end(void* handle, std::string& sink, const char* call, const std::string& path,
                   std::size_t max_bytes) {
  const auto append = [&](std::string_view piece) {
    sink.append(piece);
    return true;
  };
  return read_pieces(handle, max_bytes, append, call, path);
}

}  // namespace win32
}  // namespace platform
