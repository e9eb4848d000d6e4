// Standard streams on Windows: console or not, the console's text attribute,
// and text that reads right on a console whatever its code page; the
// process-wide set-up.
#include <windows.h>

#include <vector>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/console.h"
#include "platform/io_internal.h"
#include "platform/utf8.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

HANDLE std_handle(StdStream stream) {
  return ::GetStdHandle(stream == StdStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return usable(h) && ::GetConsoleMode(h, &mode) != 0;
}

// The pipe behind an MSYS or Cygwin terminal window (mintty) is named
// like "\msys-1888ae32e00d56aa-pty0-to-master".
bool is_pty_pipe(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_PIPE) return false;
  constexpr std::size_t name_room = 1024;
  alignas(FILE_NAME_INFO) unsigned char buffer[sizeof(FILE_NAME_INFO) + name_room * sizeof(WCHAR)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  if (!::GetFileInformationByHandleEx(h, FileNameInfo, info, sizeof buffer)) return false;
  std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
  if (auto slash = name.rfind(L'\\'); slash != std::wstring_view::npos)
    name.remove_prefix(slash + 1);
  const bool msys_or_cygwin = name.starts_with(L"msys-") || name.starts_with(L"cygwin-");
  return msys_or_cygwin && name.find(L"-pty") != std::wstring_view::npos;
}

// The length of the tail of `bytes` that starts a UTF-8 sequence and could
// still be completed by what comes next; 0 when there is none.
std::size_t incomplete_tail(std::string_view bytes) {
  // A character takes at most four bytes, so a cut one leaves at most three.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    if (is_incomplete_utf8(bytes.substr(bytes.size() - back))) return back;
  }
  return 0;
}

// What a console stream still owes: the start of a sequence whose end has
// not been written yet.
struct ConsoleStream {
  std::mutex lock;
  std::string pending;
};

// Never destroyed: the end of the output runs at exit, after static
// destructors may have begun.
ConsoleStream& console_stream(StdStream stream) {
  static ConsoleStream* const out = new ConsoleStream;
  static ConsoleStream* const err = new ConsoleStream;
  return stream == StdStream::out ? *out : *err;
}

// Writes all of `wide` to the console.
Status write_console_units(HANDLE h, std::wstring_view wide) {
  // The console takes moderate pieces; a piece never ends between the two
  // halves of a surrogate pair.
  constexpr std::size_t max_units = 8192;
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    std::size_t n = std::min(rest.size(), max_units);
    if (n < rest.size() && rest[n - 1] >= 0xD800 && rest[n - 1] <= 0xDBFF) --n;
    DWORD written = 0;
    if (!::WriteConsoleW(h, rest.data(), static_cast<DWORD>(n), &written, nullptr)) {
      return win32::os_error(::GetLastError(), "WriteConsoleW");
    }
    if (written == 0) return detail::failed_to_write_whole("WriteConsoleW");
    rest.remove_prefix(written);
  }
  return Status::success();
}

// The console mode before this process turned escape processing on, and how
// many users still need it on.
struct EscapeMode {
  std::mutex lock;
  int users = 0;
  bool changed = false;
  DWORD original = 0;
};

EscapeMode& escape_mode() {
  static EscapeMode* const mode = new EscapeMode;
  return *mode;
}

// Called with the lock held.
void restore_mode(EscapeMode& m) {
  if (m.changed) (void)::SetConsoleMode(std_handle(StdStream::out), m.original);
  m.changed = false;
}

Status write_console(HANDLE h, StdStream stream, std::string_view bytes) {
  ConsoleStream& state = console_stream(stream);
  std::lock_guard<std::mutex> guard(state.lock);
  std::string text = std::move(state.pending);
  text.append(bytes);
  const std::size_t keep = incomplete_tail(text);
  state.pending = text.substr(text.size() - keep);
  text.resize(text.size() - keep);
  // Invalid sequences become U+FFFD here.
  return write_console_units(h, win32::to_wide(text));
}

}  // namespace

Status write_std(StdStream stream, std::string_view bytes) {
  HANDLE h = std_handle(stream);
  if (!usable(h)) return win32::os_error(ERROR_INVALID_HANDLE, "GetStdHandle");
  if (is_console(h)) return write_console(h, stream, bytes);
  return win32::write_all(h, bytes, "WriteFile");
}

Result<std::string> read_stdin() {
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!usable(h)) return win32::os_error(ERROR_INVALID_HANDLE, "GetStdHandle", "standard input");
  std::string bytes;
  if (Status read = win32::read_to_end(h, bytes, "ReadFile", "standard input"); !read)
    return std::move(read).error();
  return bytes;
}

bool stdout_is_terminal() {
  HANDLE h = std_handle(StdStream::out);
  return usable(h) && (is_console(h) || is_pty_pipe(h));
}

std::optional<ConsoleAttributes> console_attributes() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(std_handle(StdStream::out), &info)) return std::nullopt;
  return ConsoleAttributes{info.wAttributes};
}

void set_console_attribute(std::uint16_t attribute) {
  (void)::SetConsoleTextAttribute(std_handle(StdStream::out), attribute);
}

ConsoleEscapes begin_console_escapes() {
  HANDLE h = std_handle(StdStream::out);
  DWORD mode = 0;
  if (!usable(h) || !::GetConsoleMode(h, &mode)) return ConsoleEscapes::no_console;
  EscapeMode& m = escape_mode();
  std::lock_guard<std::mutex> guard(m.lock);
  if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    // Escapes are processed only together with processed output.
    if (!::SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
      return ConsoleEscapes::refused;
    if (!m.changed) {
      m.original = mode;
      m.changed = true;
    }
  }
  ++m.users;
  return ConsoleEscapes::on;
}

void end_console_escapes() noexcept {
  EscapeMode& m = escape_mode();
  std::lock_guard<std::mutex> guard(m.lock);
  if (m.users > 0 && --m.users == 0) restore_mode(m);
}

void end_console_output() noexcept {
  for (StdStream stream : {StdStream::out, StdStream::err}) {
    ConsoleStream& state = console_stream(stream);
    std::unique_lock<std::mutex> guard(state.lock, std::try_to_lock);
    if (!guard.owns_lock() || state.pending.empty()) continue;
    state.pending.clear();
    HANDLE h = std_handle(stream);
    if (is_console(h)) (void)write_console_units(h, L"\xFFFD");
  }
  EscapeMode& m = escape_mode();
  std::unique_lock<std::mutex> guard(m.lock, std::try_to_lock);
  if (!guard.owns_lock()) return;
  restore_mode(m);
  m.users = 0;
}

// Windows has no SIGPIPE: a write to a closed pipe already fails with an
// error instead of ending the process. What can stall a process for good is
// a dialog nobody answers: a crash's, a critical error's (a drive not
// ready) or a missing file's. None is shown, for this process nor for its
// children, which inherit the error mode.
void init_process() {
  constexpr UINT no_dialogs =
      SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
  ::SetErrorMode(::GetErrorMode() | no_dialogs);
  static const bool registered = std::atexit([] { end_console_output(); }) == 0;
  (void)registered;
}

}  // namespace platform
