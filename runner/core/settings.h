// Names of the environment settings the runner reads. One prefix for all;
// docs/reference.md lists them with what each does.
#pragma once

#include <cstddef>

namespace runner::settings {

inline constexpr const char* test_threads = "HOOKRUN_TEST_THREADS";
inline constexpr const char* nocapture = "HOOKRUN_NOCAPTURE";
inline constexpr const char* shuffle = "HOOKRUN_SHUFFLE";
inline constexpr const char* shuffle_seed = "HOOKRUN_SHUFFLE_SEED";
inline constexpr const char* bootstrap = "HOOKRUN_BOOTSTRAP";
inline constexpr const char* unit_time = "HOOKRUN_UNIT_TIME";
inline constexpr const char* integration_time = "HOOKRUN_INTEGRATION_TIME";
inline constexpr const char* doc_time = "HOOKRUN_DOC_TIME";
inline constexpr const char* min_stack = "HOOKRUN_MIN_STACK";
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
