// The evidence of a test's tool runs: with keep-failed on, each run is
// written, as it happens, into a numbered folder of a records folder beside
// the sandbox home (never inside it: the tool must not see them), with a
// script that runs it again.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/result.h"

namespace suite {

// One finished run as the driver saw it.
struct RunRecord {
  const platform::Command& command;
  std::string_view input;
  // The outputs and code, or the whole text of the run's failure.
  const platform::ChildOutput* output = nullptr;
  std::string failure;
  std::chrono::nanoseconds duration{};
  std::string outlived;  // what the run ended that outlived the tool, or empty
};

// The records folder of a sandbox home: beside it, with ".runs" added.
std::string records_dir_for(const std::string& home);

// Starts recording the runs against `home` into `dir` (which exists), and
// stops it. Runs against a home not registered are not recorded.
void start_recording(const std::string& home, const std::string& dir);
void stop_recording(const std::string& home) noexcept;

// Writes `run` as the next numbered folder of `home`'s records, if it has
// any. A failed write is remembered: see recording_failure.
void record_run(const std::string& home, const RunRecord& run);

// The first error met while recording `home`'s runs, described; none when
// every run was written (or nothing is recorded).
std::optional<std::string> recording_failure(const std::string& home);

// The replay scripts, for a run whose input is in the file `stdin_path`:
// they set the command's variables, run its program with its arguments and
// that input, and exit with its code. POSIX sh: every word single-quoted, so
// no byte in it means anything to the shell.
std::string replay_sh(const platform::Command& command, const std::string& stdin_path);
// Windows cmd: the script reads every value from a file of the folder (so no
// byte of one is parsed by cmd) and starts the command line that
// windows_command_line gives; a run whose values cmd cannot read back (a
// line break in one) gets a script that says so and exits with 125.
struct CmdReplay {
  std::string script;
  // Files the script reads, beside it: name and bytes.
  std::vector<std::pair<std::string, std::string>> files;
};
CmdReplay replay_cmd(const platform::Command& command);

// The command line that Windows programs split back into these exact
// arguments (the C runtime's and CommandLineToArgvW's rules).
std::string windows_command_line(const std::string& program, const std::vector<std::string>& args);

// The readable description of a run: program, arguments and the variables
// the suite set, each value as a JSON string.
std::string describe_command(const platform::Command& command);

}  // namespace suite
