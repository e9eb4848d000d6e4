// The standard streams and the console behind them, and the set-up every
// program makes at start (init_process).
// One part of the platform interface; platform.h includes them all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/std_stream.h"

namespace platform {

// Reads the process's standard input to its end as raw bytes (interrupted
// reads retried; on Windows in binary mode, so no CR LF or Ctrl-Z
// translation touches the bytes, and a pipe's end is its writer's going,
// not a zero-length write).
Result<std::string> read_stdin();
// Writes all bytes straight to the process's standard output or error
// (interrupted and partial writes retried; a closed pipe is broken_pipe, never
// a signal). On Windows a stream that is a console gets the text as UTF-16
// (invalid bytes shown as U+FFFD; a sequence split between two writes is held
// back until the next write completes it, or as U+FFFD at the end, see
// end_console_output), so it reads right in any code page; a redirected
// stream gets the exact bytes.
Status write_std(StdStream stream, std::string_view bytes);
// True when standard output is a terminal (a tty on POSIX; on Windows a
// console, or a pipe named like an MSYS or Cygwin pseudo-terminal).
bool stdout_is_terminal();
// The text attribute of the console behind standard output (Windows only);
// nullopt when there is none or it cannot be read, and always on POSIX.
struct ConsoleAttributes {
  std::uint16_t attribute;
};
std::optional<ConsoleAttributes> console_attributes();
// Sets the attribute of the console behind standard output; failures are
// ignored, and where there is no console (and on POSIX) nothing happens.
void set_console_attribute(std::uint16_t attribute);

// Escape sequences written to a Windows console show as text unless its
// virtual-terminal processing is on. begin_console_escapes turns it on for the
// console behind standard output: `on` (also when it already was), `refused`
// when the console does not take the mode (older systems), `no_console` when
// standard output is no console, and always on POSIX, where a terminal reads
// escapes itself. Each `on` is undone by one end_console_escapes; the last
// gives the console the mode it had before, if this process changed it.
enum class ConsoleEscapes { no_console, on, refused };
ConsoleEscapes begin_console_escapes();
void end_console_escapes() noexcept;

// The end of the program's console output: a UTF-8 sequence that write_std
// still holds back for a console stream because its end never came is
// written as U+FFFD, and a console mode that begin_console_escapes changed is
// given back. init_process arranges it for a normal exit; a program that
// ends otherwise (std::_Exit, ExitProcess) calls it first. Safe to call more
// than once; a stream that another thread is writing at that moment is left
// as it is. Nothing happens on POSIX.
void end_console_output() noexcept;

// Called once at process start, before anything is opened. On POSIX: a
// closed standard input, output or error is taken by a placeholder (the null
// device, read-only), so no file opened later gets its number and a write to
// that stream still fails; and SIGPIPE is ignored so that a write to a closed
// pipe returns broken_pipe instead of ending the process. (On Windows a file
// never takes a standard handle's place and there is no such signal.) On
// Windows: the error mode is set so that no critical-error, crash or
// open-file dialog is shown, for this process or its children (which
// inherit it), since nobody answers one; and end_console_output is arranged
// to run at exit.
void init_process();

}  // namespace platform
