// The settings the suite itself reads (the runner knows nothing of them):
// the bound on each output of a tool run, the time bound per run, keeping the
// evidence of a failed test, and the trace of tool runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/result.h"
#include "runner/core/env.h"

namespace suite {

inline constexpr const char* max_output_setting = "HOOKRUN_MAX_OUTPUT";
inline constexpr const char* tool_timeout_setting = "HOOKRUN_TOOL_TIMEOUT";
inline constexpr const char* keep_failed_setting = "HOOKRUN_KEEP_FAILED";
inline constexpr const char* trace_setting = "HOOKRUN_TRACE";

// 8 MiB. A hook's output is what the agent host reads back: a few KiB of
// JSON holding the waiting messages, which the host cuts far shorter still,
// so an honest tool stays a thousand times below it. And each test's memory
// stays a small multiple of it: both outputs decoded (invalid bytes grow
// threefold), the quoted one in the failure message and again in the
// captured report, about 9 times the bound at worst, so seven tests at once
// stay near half a GiB. A run that needs more sets HOOKRUN_MAX_OUTPUT.
inline constexpr std::size_t default_max_output = 8388608;

struct ToolTimeout {
  std::chrono::nanoseconds length;
  // As the setting gives it, for the failure message; a bare point is shown
  // with its zero ("0.5" for ".5", "5" for "5.").
  std::string text;
};

struct SuiteSettings {
  std::size_t max_output = default_max_output;
  std::optional<ToolTimeout> tool_timeout;  // none: runs are not timed
  bool keep_failed = false;
  bool trace = false;
};

// The settings from `env`; the stop message naming the setting and its value
// for the first one that is not valid:
// - max output: a positive decimal integer of bytes (digits only);
// - tool timeout: unset or empty for none, else a positive number of seconds
//   up to a year (31536000): digits with an optional decimal point and digits
//   after it, the digits on one side of the point left out if they are on
//   the other (".5", "5.");
// - keep failed, trace: unset, empty or "0" for off, "1" for on.
platform::Result<SuiteSettings, std::string> read_suite_settings(const runner::EnvFn& env);

// The settings of this run: set once at start, before any test runs; the
// defaults until then.
const SuiteSettings& suite_settings();
void set_suite_settings(const SuiteSettings& settings);

}  // namespace suite
