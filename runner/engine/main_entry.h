// The main entry: parse, then help, an option error, a listing or a run.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "runner/core/descriptor.h"
#include "runner/core/env.h"

namespace runner::engine {

// The process's exit status for a run or a listing that ended.
inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 101;

// Parses `args` (whose units are `units`, see parse_args) and acts on them;
// returns the exit status. Runner stops end the process from inside.
int main_entry(const std::vector<std::string>& args, platform::ArgUnits units,
               const std::vector<TestDescriptor>& tests, const EnvFn& env);

// The failure report for the coordinating thread, with `message`, on
// standard error; then the process ends with status 101.
[[noreturn]] void stop_runner(std::string_view message,
                              std::source_location where = std::source_location::current());

// Ends the process with `status` without running static destructors: after a
// fail-fast stop tests may still be running and use them. What running tests
// started is ended first (end_what_tests_started).
[[noreturn]] void exit_process(int status);

// Before the process ends early (or at an interrupt): takes the report gate
// and the standard error and output locks for good (waited for a second in
// all, then passed by), so nothing more is reported, then ends every tool
// process the tests started and removes every temporary directory they made
// that still exists, and ends the console output
// (platform::end_console_output). Not for a thread that holds any of them.
void end_what_tests_started();

// "error: io error when listing tests: " and the error's kind, OS code and
// message, then a line feed.
std::string io_error_line(const platform::Error& error);

}  // namespace runner::engine
