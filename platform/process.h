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

namespace platform {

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
  // The signal that ended the child (POSIX only; never on Windows, where a
  // crash is an exit code). Not set for a child that this process ended at
  // one of the run's limits: that run is a ProcessError.
  std::optional<int> signal;
};

// How a child ended, in words, for a person reading a report: "exit code
// 3"; on POSIX "ended by signal 6 (SIGABRT)" (the number alone for a signal
// without a name); on Windows, for a code in the range of NTSTATUS errors
// (0xC0000000 and above, as unsigned), "exit code 0xC0000005 (access
// violation)", the hexadecimal code alone where it is not a common one. (A
// program may exit with such a code itself, so it is named as a code, not as
// a crash.) "no exit code" when neither a code nor a signal is known.
std::string describe_end(const ChildOutput& ended);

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
// A child ended by a signal has `signal` set and no code (POSIX). A run that
// fails after the start hands what it read to the failure (`partial`).
// Every pipe end and the child are released (reaped) on every path.
// The child is owned until it has exited; end_early ends it if still owned,
// and after end_early no child starts (a spawn error).
Result<ChildOutput, ProcessError> run_process(const Command& cmd, std::string_view input,
                                              const ProcessLimits& limits = {});

}  // namespace platform
