// Helpers shared by the Windows files of the platform layer; not part of the
// platform interface. UTF-8 <-> UTF-16 conversion happens only here, at the
// boundary to the wide (W) system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/unique_handle.h"

namespace platform::win32 {

// How a handle is given back: CloseHandle, or FindClose for the handle of a
// directory listing.
enum class HandleKind { kernel, find };

// Gives the handle (a HANDLE) back; false when the system refuses (the last
// error says why). Never given an empty handle.
bool close_handle(void* handle, HandleKind kind) noexcept;

// A HANDLE. Both values the system uses for "no handle", null and
// INVALID_HANDLE_VALUE, count as empty, so the result of any opening call
// can go straight in.
template <HandleKind kind>
struct HandleTraits {
  using Value = void*;
  static constexpr void* empty() noexcept { return nullptr; }
  static bool is_open(void* handle) noexcept {
    return handle != nullptr && reinterpret_cast<std::intptr_t>(handle) != -1;
  }
  static bool close(void* handle) noexcept { return close_handle(handle, kind); }
};

using Handle = UniqueHandle<HandleTraits<HandleKind::kernel>>;
using FindHandle = UniqueHandle<HandleTraits<HandleKind::find>>;

// UTF-8 to UTF-16. Every invalid UTF-8 sequence becomes U+FFFD, as the
// lossy decoder does.
std::wstring to_wide(std::string_view utf8);
// UTF-16 to UTF-8; nullopt when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view wide);
// UTF-16 to UTF-8 with every unpaired surrogate replaced by U+FFFD.
std::string to_utf8_lossy(std::wstring_view wide);
// UTF-16 to UTF-8, an unpaired surrogate kept as its own three-byte form
// (which no UTF-8 check accepts), so that the unit stays visible.
std::string to_utf8_keeping_surrogates(std::wstring_view wide);

// The UTF-16 path for a wide file call: the path itself while it is shorter
// than the classic MAX_PATH limit allows; a longer one in its full \\?\ form
// (\\?\UNC\ for a share), which works at any length.
std::wstring file_path(std::string_view utf8);
// The full \\?\ form of any path (already prefixed: unchanged), for a walk
// that appends names to it, so no entry ever outgrows the limit.
std::wstring extended_path(std::wstring path);

// The text of a system call that writes a string into the caller's buffer
// and answers its length without the terminator, or the size it needs
// (terminator included) when the buffer is too small, or 0 when it fails.
// `call(buffer, size)` is asked with `first_size` units of room, then with
// as many as it asks for; nullopt when it answers 0, the last error then
// being the call's.
std::optional<std::wstring> sized_text(
    const std::function<unsigned long(wchar_t*, unsigned long)>& call, std::size_t first_size);

// An Error for a GetLastError() value, with the system's text
// (FormatMessageW, without its trailing line break).
Error os_error(unsigned long code, std::string call, std::string path = {});

// Writes every byte to the handle (a HANDLE), retrying partial writes. A
// pipe whose reader is gone (ERROR_NO_DATA, ERROR_BROKEN_PIPE) fails with
// broken_pipe; a write that accepts no byte is write_zero.
Status write_all(void* handle, std::string_view bytes, const char* call,
                 const std::string& path = {});

// The size of one read from a file or pipe.
inline constexpr std::size_t read_piece = 64 * 1024;

// Reads the handle (a HANDLE) to its end, handing each piece read to
// `take`, which answers false to stop there; no more than `max_bytes` are
// read in all. The end is met as read_to_end tells below.
Status read_pieces(void* handle, std::size_t max_bytes,
                   const std::function<bool(std::string_view)>& take, const char* call,
                   const std::string& path = {});

// Reads the handle (a HANDLE) to its end, appending to `sink`, but no more
// than `max_bytes` in all. A pipe ends once every writer has gone
// (ERROR_BROKEN_PIPE): a read of 0 bytes there is a writer's zero-length
// write while the pipe says its writer is still there (PeekNamedPipe), and
// the end when it says the writer has gone or cannot be asked (Wine's
// stand-in for a Unix pipe answers 0 bytes on every read at its end).
// Anything else (a file, a console) ends with a read of 0 bytes. A failed
// read is the error of `call` on `path`, a failed question PeekNamedPipe's.
Status read_to_end(void* handle, std::string& sink, const char* call, const std::string& path = {},
                   std::size_t max_bytes = SIZE_MAX);

// Runs `attempt` (a call that sets the last error when it returns false)
// again a few times, briefly apart, while it fails because another program
// holds the file for a moment (a sharing or lock violation). The last
// error stays that of the final attempt.
bool retry_while_shared(const std::function<bool()>& attempt);

// The job object (a HANDLE) that every child of this process is put in. It
// ends them all when its last handle closes, that is, when this process ends
// however it ends. Made at the first call; a failure to make it is the
// answer of every call.
Result<void*> process_job();

// ---- command_line-win32.cc

// The environment block for a child: the entries of `parent` (NUL-separated,
// as GetEnvironmentStringsW gives them) with `changes` added or replacing
// the entry of the same name, names compared case-insensitively as Windows
// does (a later change of a name wins); sorted by name the same way and
// ended by a double NUL, for CREATE_UNICODE_ENVIRONMENT.
std::wstring environment_block(std::wstring_view parent,
                               const std::vector<std::pair<std::string, std::string>>& changes);

// The command line that CommandLineToArgvW and the C runtime split back
// into exactly `program` (always quoted; it cannot hold a quote) and `args`.
std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args);

}  // namespace platform::win32
