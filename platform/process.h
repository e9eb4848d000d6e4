// Child processes: a program run to its end with its input, its two outputs
// and the limits of the run, and the ways a run fails.
// One part of the platform interface; platform.h includes them all.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/std_stream.h"

namespace platform {

struct Command {
  std::string program;            // absolute path; no shell, no PATH search
  std::vector<std::string> args;  // argv[1..], each passed as it is
  // Added to or replacing the parent's environment; nothing is removed.
  std::vector<std::pair<std::string, std::string>> env;
};

// A process that a run's child started and that still ran when the child
// had exited (or was ended at a limit), ended by the run: its id and its
// command name as the system kept it (on Linux the 15 bytes of
// /proc/<pid>/comm; empty when it could not be read).
struct OutlivedProcess {
  std::uint64_t pid = 0;
  std::string name;
};

// At most this many outliving processes of one run are named; the rest are
// only counted.
inline constexpr std::size_t max_named_outlived = 64;

// What a run found still running of its child's and ended, in the order
// found (named on Linux; on Windows the run's job ends them unnamed, and
// this stays empty).
struct Outlived {
  std::vector<OutlivedProcess> named;  // at most max_named_outlived
  std::size_t unnamed = 0;             // found past that
  bool empty() const { return named.empty() && unnamed == 0; }
};

struct ChildOutput {
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
  // The exit code (on Windows the full signed 32-bit value, so -1 is a real
  // code there); nullopt when the child has none (ended by a signal).
  std::optional<int> code;
  // The signal that ended the child (POSIX only; never on Windows, where a
  // crash is an exit code). Not set for a child that this process ended at
  // one of the run's limits: that run is a ProcessError.
  std::optional<int> signal;
  Outlived outlived;
};

// How a child ended, in words, for a person reading a report: "exit code
// 3"; on POSIX "ended by signal 6 (SIGABRT)" (the number alone for a signal
// without a name); on Windows, for a code in the range of NTSTATUS errors
// (0xC0000000 and above, as unsigned), "exit code 0xC0000005 (access
// violation)", the hexadecimal code alone where it is not a common one. (A
// program may exit with such a code itself, so it is named as a code, not as
// a crash.) "no exit code" when neither a code nor a signal is known.
std::string describe_end(const ChildOutput& ended);

// The arguments of a Windows command line, each after one blank, written so
// that CommandLineToArgvW and the C runtime split them back into exactly
// `args`: backslashes are literal except before a quote, where each is
// doubled, and an argument that is empty or holds a blank or a quote is
// wrapped in quotes. The same on every OS and in UTF-8, for the starts of
// this layer (in UTF-16 after) and for scripts that start a program on
// Windows. The program name goes before them on its own terms: it is parsed
// without escapes, up to its closing quote.
std::string windows_arguments(const std::vector<std::string>& args);

// Where a run of a child failed. A failure to start is not an exit code;
// neither is a run ended for passing one of its limits.
enum class ProcessStage { spawn, write_input, read_output, wait, output_limit, time_limit };

struct ProcessError {
  ProcessError() = default;
  ProcessError(ProcessStage at, Error what, std::optional<StdStream> which = std::nullopt)
      : stage(at), error(std::move(what)), stream(which) {}
  ProcessStage stage = ProcessStage::spawn;
  Error error;
  // The output stream that passed its bound (output_limit only).
  std::optional<StdStream> stream;
  // What the child wrote before the run failed, as read until then: for a
  // run ended at a limit every byte read up to that moment (at most the
  // bound on each stream, never more than a successful run holds); for a
  // failed write, read or wait what was read by then; empty for a failed
  // start. Neither a code nor a signal is set: a run ended at a limit was
  // ended by this process.
  ChildOutput partial;
  // Bytes read of each stream, standard output then standard error. The same
  // as the size kept, except for the stream that passed its bound: the read
  // that took it past is counted, not kept.
  std::uint64_t read[2] = {0, 0};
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
// child and all it started have ended, to the end of what they wrote (a
// process that escaped the run may hold the pipes). Input the pipe has not
// taken by the time the child exits fails the write with broken_pipe; the
// calling process is never signalled.
//
// Every process the child started ends with the run, before this returns:
// when the child has exited, when the run fails, when it passes a limit and
// when end_early ends it; also one that left the child's process group or
// session, joined the caller's group, stopped itself, ignores SIGTERM,
// cleared its environment or is still starting processes of its own. So
// nothing of a run can still write into the files it was given once this
// returns, and no run ends a process another run started.
// - Linux: each run has a watcher, a single-threaded copy of this program
//   (started again from /proc/self/exe; see posix_internal.h) that is the
//   child's parent and the subreaper of all it starts, so every orphan of
//   the run becomes the watcher's child whatever it did to its group,
//   session or environment. The child runs in a process group of its own,
//   with the pipes, signal defaults (SIGPIPE default, nothing blocked) and
//   environment given here. Once the child has exited, or this process
//   tells it to end (a limit, end_early), the watcher names and ends
//   (SIGKILL) every process left below it and reaps them until none is
//   left, then passes back the child's exit status and the names
//   (`outlived`). It does the same when this process dies (it sees its
//   control socket close). A watcher that cannot start, or cannot start
//   the child, is a spawn error. This process is a subreaper too, from its
//   first run on: when a watcher is itself ended from outside, the run
//   fails at stage wait and what it left reaches this process, which ends
//   it once no run that lost its watcher is still going (with it any other
//   child of this process that is no watcher: a process that also starts
//   children other than through run_process must not rely on them then).
// - Windows: each run gets a job of its own (nested in the job that holds
//   every child and ends them when this process ends, and which ends a
//   child on an unhandled exception); it is ended when the run ends, and
//   waited for until nothing in it runs. No Windows process can leave it
//   (under Wine a Unix program the child starts is none, and escapes).
// What neither catches: a process a system service starts on the child's
// request (a daemon's, a scheduler's), one in another PID namespace, and
// one that reaches init before the watcher exists (none can: the watcher
// starts the child).
//
// A child ended by a signal has `signal` set and no code (POSIX). A run that
// fails after the start hands what it read to the failure (`partial`; at a
// limit with what the run ended besides the child in partial.outlived).
// Every pipe end and the child (and its watcher) are released on every path.
// The child is owned until it has exited; end_early ends it if still owned,
// and after end_early no child starts (a spawn error).
Result<ChildOutput, ProcessError> run_process(const Command& cmd, std::string_view input,
                                              const ProcessLimits& limits = {});

}  // namespace platform
