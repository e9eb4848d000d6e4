// The one door to the operating system. Everything above this header is
// portable C++; each OS provides its implementation files (*-posix.cc,
// *-win32.cc), chosen by CMake, beside a few files every OS shares. No OS
// type appears here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

// ---------------------------------------------------------------- processes

struct Command {
  std::string program;            // absolute path; no shell, no PATH search
  std::vector<std::string> args;  // argv[1..], each passed as it is
  // Added to or replacing the parent's environment; nothing is removed.
  std::vector<std::pair<std::string, std::string>> env;
};

struct ChildOutput {
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
  // The exit code (on Windows the full signed 32-bit value, so -1 is a real
  // code there); nullopt when the child has none (ended by a signal).
  std::optional<int> code;
};

// Where a run of a child failed. A failure to start is not an exit code;
// neither is a run ended for passing one of its limits.
enum class ProcessStage { spawn, write_input, read_output, wait, output_limit, time_limit };

enum class StdStream { out, err };

struct ProcessError {
  ProcessError() = default;
  ProcessError(ProcessStage at, Error what, std::optional<StdStream> which = std::nullopt)
      : stage(at), error(std::move(what)), stream(which) {}
  ProcessStage stage = ProcessStage::spawn;
  Error error;
  // The output stream that passed its bound (output_limit only).
  std::optional<StdStream> stream;
};

// Bounds on one run. A child that writes more than `max_output` bytes to
// either output stream, or still runs at `deadline`, is ended with all it
// started (as end_early ends a child), and the run fails at stage
// output_limit (naming the stream) or time_limit. No more than max_output
// bytes of a stream are ever held, whatever the child writes.
struct ProcessLimits {
  std::size_t max_output = SIZE_MAX;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Starts `cmd` with three pipes (every end close-on-exec from creation on
// POSIX, and on Windows only the child's three ends inherited, listed by
// handle, so a child started on another thread never holds them; on Windows
// a .bat or .cmd program is refused). A NUL byte in the program, an argument
// or a variable's name or value is refused as a spawn error that names it.
// Writes `input` (partial and interrupted writes retried; then the child's
// standard input is closed) while it reads standard output and standard
// error, all three at the same time, so no amount of either stalls the run;
// and waits without limit. The outputs are read to their ends, or once the
// child has exited, to the end of what it wrote (what it left running may
// hold the pipes; without pidfd_open, before Linux 5.3 or on another POSIX
// system, the exit is not seen and the ends are waited for). Input the pipe has not taken by the
// time the child exits fails the write with broken_pipe; the calling process is never signalled.
// Whatever the child started and left running is ended before this returns:
// on POSIX its process group (each child gets one of its own; SIGKILL, which
// takes effect a moment later), on Windows the job of its own that each run
// gets (nested in the job that holds every child and ends them when this
// process ends, and which ends a child on an unhandled exception), waited
// for until nothing in it runs.
// Every pipe end and the child are released (reaped) on every path.
// The child is owned until it has exited; end_early ends it if still owned,
// and after end_early no child starts (a spawn error).
Result<ChildOutput, ProcessError> run_process(const Command& cmd, std::string_view input,
                                              const ProcessLimits& limits = {});

// ---------------------------------------------------------------- files

// Joins with the platform's separator ('/' on POSIX, '\\' on Windows).
std::string join_path(std::string_view base, std::string_view component);
char path_separator();

// Creates one directory; fails with already_exists if it is there.
Status create_dir(const std::string& path);
// Creates a directory and its missing parents; existing ones are no error.
// After end_early it fails, so nothing that the end removed is made again.
Status create_dir_all(const std::string& path);
// Creates or truncates, writes every byte, closes.
Status write_file(const std::string& path, std::string_view bytes);
// Reads the whole file as raw bytes.
Result<std::string> read_file(const std::string& path);
// Reads a regular file of at most `max_bytes` bytes. Anything else is an
// invalid_data error and is not read: a directory, FIFO, device or socket
// (never opened in a way that waits), or a larger file.
Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes);
// Reads the whole file; invalid_data when it is not valid UTF-8.
Result<std::string> read_file_utf8(const std::string& path);
// A file written piece by piece as events happen (a log): created or
// truncated when opened, every write goes straight to the OS, closed on
// destruction.
class FileWriter {
 public:
  static Result<FileWriter> create(const std::string& path);
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();
  // Writes every byte (interrupted and partial writes retried).
  Status write(std::string_view bytes);
  struct File;

 private:
  explicit FileWriter(std::unique_ptr<File> file);
  std::unique_ptr<File> file_;
};

// Names of the entries (no "." or ".."), in the order the OS lists them. A
// read that fails while listing fails the call: a listing is whole or none.
// On Windows an entry whose name is not valid UTF-16 (an unpaired
// surrogate), which no UTF-8 name holds, fails it too: invalid_data.
Result<std::vector<std::string>> list_dir(const std::string& path);
// Whether the path can be looked up, following links. False only when the
// OS says that nothing is there (POSIX: ENOENT, ENOTDIR, a dangling link
// too; Windows: file, path or drive not found); any other failure (a loop
// of links, a name the OS refuses, a denied search) is an error naming the
// call and the path, since what could not be looked at may be there.
Result<bool> exists(const std::string& path);
// Removes a tree; never follows a link out of it; ignores every error.
void remove_dir_all(const std::string& path) noexcept;
// Whether the path is absolute for this OS.
bool is_absolute(std::string_view path);
// The form of a path to hand to a library that passes it straight to the OS
// (SQLite): on Windows a path too long for the system's classic limit
// (MAX_PATH) becomes its full \\?\ form, which every file call takes at any
// length; any other path, and every path on POSIX, stays as it is. The calls
// of this header do the same themselves.
std::string path_for_library(const std::string& path);
Result<std::string> current_dir();

// The OS temp-path query, as the OS reports it: TMPDIR, or /tmp when that is
// unset or empty, on POSIX (never an error there); on Windows GetTempPath2W
// where the system has it, else GetTempPathW, read into a buffer as large as
// the answer asks for, so a path past MAX_PATH comes back whole when the
// system gives one (Wine's GetTempPathW fails instead), with the system's
// trailing '\'. A query that fails is an error naming the call and the
// system's error, and a Windows answer that is not valid UTF-16 is an
// invalid_data error; no other folder is ever put in its place.
Result<std::string> temp_dir();

// Creates base/.tmpXXXXXX (6 of [A-Za-z0-9]) exclusively, owner-only, with the
// retry rules of the sandbox home (65,536 attempts, re-seed from the OS random
// source before attempt index 3). Returns the absolute path. `base` empty
// means temp_dir() (its error, when the query fails); a relative base is
// joined onto the current directory.
// The directory is owned until remove_dir_all is given this exact path, and
// end_early removes it if still owned; after end_early this call fails.
Result<std::string> create_temp_dir(std::string_view base = {});

// Creates the one directory `path` exclusively (already_exists if it is
// there), owner-only as create_temp_dir's are, and owns it the same way.
Status create_owned_dir(const std::string& path);

// Marks an owned directory (of create_temp_dir or create_owned_dir) kept: it
// stays owned, so end_early still removes it, until settle_kept_dirs. False,
// and nothing marked, when the path is not owned, or once kept directories
// have been settled or the process is ending early: then the caller removes
// it.
bool keep_dir(const std::string& path);

// Once the run has ended and been reported in full: every kept directory is
// released from ownership and stays on disk; from then on keep_dir refuses.
void settle_kept_dirs() noexcept;

// Fills `out` from the OS random source.
Status os_random(void* out, std::size_t len);

// ---------------------------------------------------------------- process facts

std::uint32_t process_id();
unsigned logical_processors();  // 0 if unknown
std::uint64_t current_thread_id();

// nullopt when unset. Otherwise on POSIX the raw bytes (callers check UTF-8
// themselves); on Windows the UTF-8 form of the UTF-16 value, and nullopt, as
// if unset, for a value that is not valid UTF-16 (an unpaired surrogate),
// which no UTF-8 form holds.
std::optional<std::string> get_env(const char* name);

// The process's arguments, read once at start-up by init_args (main's argc
// and argv go in; on Windows they are ignored and the UTF-16 command line is
// read instead, so no code page loses a character). args() then holds the
// program's name first. On POSIX each argument is argv's bytes as given; on
// Windows it is the UTF-8 form of the UTF-16 argument, where an unpaired
// surrogate is written as its own three-byte form (ED A0..BF 80..BF), which
// valid UTF-8 never holds, so the argument fails a UTF-8 check and the unit
// can still be shown. arg_units() says which of the two the arguments are.
enum class ArgUnits { bytes, utf16 };
void init_args(int argc, char** argv);
const std::vector<std::string>& args();
ArgUnits arg_units();

// A point of the wall clock since 1970-01-01 UTC. Seconds and nanoseconds
// together, so no 128-bit integer type is needed to hold the nanoseconds.
struct WallTime {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // 0..999,999,999
  // The nanoseconds since the epoch modulo 2^64 (their low 64 bits).
  std::uint64_t nanos_low64() const;
  // The nanoseconds since the epoch in decimal, every digit, no leading zero.
  std::string nanos_decimal() const;
};
// The wall clock now; an error when the clock stands before 1970.
Result<WallTime> wall_clock();
using MonoClock = std::chrono::steady_clock;
// The processor time the process has used so far: user and kernel time of
// all its threads, also those that have ended. Less moved by other load on
// the machine than the wall clock; for measuring, not for deadlines.
Result<std::chrono::nanoseconds> process_cpu_time();

// ---------------------------------------------------------------- threads

class Thread {
 public:
  Thread();
  Thread(Thread&&) noexcept;             // the moved-from Thread is empty
  Thread& operator=(Thread&&) noexcept;  // detaches the thread this one held
  ~Thread();                             // detaches a thread that was never joined
  bool joinable() const;
  void join();
  void detach();
  struct Impl;

 private:
  explicit Thread(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend Result<Thread> spawn_thread(const std::string&, std::size_t, std::function<void()>);
};

// Starts a thread with the given OS name (truncated where the OS limits it)
// and stack reservation. At the system's thread limit the error kind is
// would_block; every other failure has another kind.
Result<Thread> spawn_thread(const std::string& name, std::size_t stack_size,
                            std::function<void()> body);

// ---------------------------------------------------------------- backtrace

// One frame of the calling thread's stack: its return address, the module
// it lies in, the address's offset in it when the OS gives one, and its
// demangled function name (empty when unknown).
struct StackFrame {
  std::uintptr_t address = 0;
  std::string module;
  std::optional<std::uintptr_t> module_offset;
  std::string function;
};
// The calling thread's stack, innermost first, without the `skip` innermost
// frames (this call's own frame is never included). It ends at the latest
// with the frame where the thread started; no frame has address 0.
std::vector<StackFrame> capture_backtrace(std::size_t skip);
// The frame that a return address gives: an address outside every module
// (0 too) has no module, offset or function, only itself.
StackFrame frame_at(std::uintptr_t address);
// The readable form of a mangled C++ name (a function's symbol, or a
// std::type_info name): `mangled` itself when the compiler's ABI cannot
// demangle it or has no demangler. `mangled` must not be null.
std::string demangle(const char* mangled);
// The readable type name of the exception being handled on this thread, e.g.
// "std::runtime_error"; "<unknown>" when none is being handled or the
// compiler's ABI cannot tell. Call inside a catch block (or a terminate
// handler).
std::string current_exception_type_name();

// ---------------------------------------------------------------- console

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

// ---------------------------------------------------------------- ending early

// Undoes, before the process ends early, what it started and still owns:
// ends every child of run_process that has not exited, with what it started
// and kept with it (its process group on POSIX; the child's job on Windows),
// and waits for each to stop, then removes every directory of
// create_temp_dir not yet removed. It waits for a child or directory being
// made at that moment. Threads still running are not stopped, but from then
// on run_process and create_temp_dir fail. Safe from any thread, never from
// a signal handler; a second call finds nothing left.
void end_early() noexcept;

// Routes the interrupts (SIGINT, SIGTERM and SIGHUP on POSIX, unless the
// process was started with one ignored; Ctrl-C, Ctrl-Break and console close
// on Windows) to a thread of their own: at the first one, `before_end` runs
// on that thread (never inside a signal handler) and the process then ends
// as the interrupt would have ended it (POSIX: the same signal re-raised with
// its default action; Windows: the status Ctrl-C gives). Call once at
// process start, before any other thread exists: on POSIX the signals are
// blocked in the calling thread and so in every thread started later. An
// error (the thread cannot start) leaves the interrupts as they were.
Status watch_interrupts(std::function<void()> before_end);

// True once an interrupt watched by watch_interrupts has come, even while it
// still waits for the watch thread to take it: from the moment it is sent,
// so that a caller can stay silent before `before_end` has even begun.
// Always false without the watch. Safe from any thread.
bool interrupt_pending() noexcept;

}  // namespace platform
