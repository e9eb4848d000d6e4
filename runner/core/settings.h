// The environment settings the runner reads, one prefix for all
// (docs/reference.md says what each does). Each row: what holds while the
// setting is unset, the option it stands in for, and the one function that
// reads it (through read_setting or setting_on, core/env.h), only when that
// function runs.
#pragma once

#include <cstddef>

namespace runner::settings {

// Unset: the logical processors. Stands for --test-threads. Read by
// engine::effective_thread_count when a run starts, not when the option is
// given.
inline constexpr const char* test_threads = "HOOKRUN_TEST_THREADS";
// Unset: capture on. Stands for --no-capture. Read by take_plain_options
// (cli/parse.cc) as the command line is parsed.
inline constexpr const char* nocapture = "HOOKRUN_NOCAPTURE";
// Unset: registry order. Stands for --shuffle. Read by check_shuffle
// (cli/parse.cc), only with -Z unstable-options and without the option.
inline constexpr const char* shuffle = "HOOKRUN_SHUFFLE";
// Unset: no seed. Stands for --shuffle-seed. Read by check_shuffle_seed
// (cli/parse.cc), only with -Z unstable-options and without the option.
inline constexpr const char* shuffle_seed = "HOOKRUN_SHUFFLE_SEED";
// Unset: -Z is refused. Stands for no option. Read by check_unstable
// (cli/parse.cc), only when -Z is given.
inline constexpr const char* bootstrap = "HOOKRUN_BOOTSTRAP";
// Unset: 50,100 (unit), 500,1000 (integration), 500,1000 (documentation),
// the defaults of TimeOptions. The thresholds of --report-time and
// --ensure-time. Read by build_time_options (cli/time_options.cc), only
// with one of those options.
inline constexpr const char* unit_time = "HOOKRUN_UNIT_TIME";
inline constexpr const char* integration_time = "HOOKRUN_INTEGRATION_TIME";
inline constexpr const char* doc_time = "HOOKRUN_DOC_TIME";
// Unset: default_stack_size. Stands for no option. Read by
// engine::test_stack_size, once per run.
inline constexpr const char* min_stack = "HOOKRUN_MIN_STACK";
// Unset: no backtrace, and the note that names this setting. Stands for no
// option. Read by backtrace_style (capture/failure.cc) at the first failure
// report of the process.
inline constexpr const char* backtrace = "HOOKRUN_BACKTRACE";

// The stack reservation of a test thread when min_stack is not set, and of
// the helper threads a test starts.
inline constexpr std::size_t default_stack_size = 2 * 1024 * 1024;

// The unstable channel named in refusals and in the help.
inline constexpr const char* unstable_channel = "preview";
// The build setting under which a failure ends the process (help of
// --force-run-in-process) and the source markers named in the help.
inline constexpr const char* abort_build_setting = "failure=abort";
inline constexpr const char* marker_test = "HOOK_TEST";
inline constexpr const char* marker_bench = "HOOK_BENCH";
inline constexpr const char* marker_should_fail = "HOOK_SHOULD_FAIL";
inline constexpr const char* marker_ignore = "HOOK_IGNORE";

}  // namespace runner::settings
