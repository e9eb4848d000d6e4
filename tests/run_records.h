// The evidence of a test's tool runs: with keep-failed on, each run is
// written, as it happens, into a numbered folder of a records folder beside
// the sandbox home (never inside it), with a copy of the home as the run
// began and a script that runs it again from there; a script beside the
// folders replays them all in order. Every record is made by the suite,
// exclusively, never through a link.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
  // For a run that failed once started (at a limit, say): what it had
  // written by then, as far as it was read.
  const platform::ProcessError* failed = nullptr;
  std::chrono::nanoseconds duration{};
  std::string outlived;  // what the run ended that outlived the tool, or empty
};

// `text` as one word of sh: in single quotes, each quote of its own
// written '\''.
std::string sh_word(std::string_view text);

// The records folder of a sandbox home: beside it, with ".runs" added.
std::string records_dir_for(const std::string& home);

// Starts recording the runs against `home` into `dir`, a folder just made,
// and writes the whole-test replay into it; and stops it. Runs against a
// home not registered are not recorded.
void start_recording(const std::string& home, platform::OwnedDir dir);
void stop_recording(const std::string& home) noexcept;

// Just before a run against `home`, if it is recorded: makes the run's
// numbered folder and copies the home into it as it is then (within
// bounds), for the replays. Returns the run's number, 0 when nothing is
// recorded. A failed write is remembered: see recording_failure.
unsigned begin_run(const std::string& home);

// Writes the finished run `number` (of begin_run; 0 writes nothing) into its
// folder: the command, the input, the outputs, how it ended, the replay
// script. A failed write is remembered: see recording_failure.
void record_run(const std::string& home, unsigned number, const RunRecord& run);

// The first error met while recording `home`'s runs, described; none when
// every run was written (or nothing is recorded).
std::optional<std::string> recording_failure(const std::string& home);

// The bounds of the copy of a home before each run: past them, no copy.
inline constexpr std::uint64_t home_copy_max_bytes = 64u << 20;
inline constexpr std::uint64_t home_copy_max_entries = 10000;

// What a record keeps of a stream the run did not finish: all of it up to
// twice this, else the first and the last this many bytes.
inline constexpr std::size_t partial_kept = 64u << 10;

// The replay scripts of one run, in its numbered folder, whose files they
// name relative to their own place: they copy the home as it was before the
// run (the folder home_before) into a new temporary folder, or with
// HOOKRUN_REPLAY_HOME set take that folder as it is, point every variable
// whose value is `home` or lies inside it there instead, and run the
// command's program with its arguments and the recorded input, exiting with
// its code. POSIX sh: every word single-quoted, so no byte in it means
// anything to the shell.
std::string replay_sh(const platform::Command& command, const std::string& home);
// Windows cmd: the script reads every value from a file of the folder (so no
// byte of one is parsed by cmd) and starts the command line that
// windows_command_line gives; a run whose values cmd cannot read back (a
// line break in one) gets a script that says so and exits with 125.
struct CmdReplay {
  std::string script;
  // Files the script reads, beside it: name and bytes.
  std::vector<std::pair<std::string, std::string>> files;
};
CmdReplay replay_cmd(const platform::Command& command, const std::string& home);

// The whole-test replays, beside the numbered folders: every run in order
// on one copy of the home as the first began, each compared with its record
// (exit status, standard output) until the first that differs.
std::string replay_all_sh();
std::string replay_all_cmd();
// The byte comparison that replay_all.cmd runs under cscript, beside it.
std::string same_bytes_js();

// The command line that Windows programs split back into these exact
// arguments (the C runtime's and CommandLineToArgvW's rules).
std::string windows_command_line(const std::string& program, const std::vector<std::string>& args);

// The readable description of a run: program, arguments and the variables
// the suite set, each value as a JSON string.
std::string describe_command(const platform::Command& command);

}  // namespace suite
