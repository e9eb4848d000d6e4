// The run options: filled once from the command line and the environment,
// read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/core/descriptor.h"
#include "runner/core/outcome.h"

namespace runner {

enum class RunIgnored { no, yes, only };
enum class OutputFormat { pretty, terse, json, junit };
enum class ColorConfig { auto_color, always, never };

// Expects warn <= critical: the defaults keep to it, and build_time_options refuses a setting that
// breaks it.
struct TimeThreshold {
  Duration warn;
  Duration critical;

  bool operator==(const TimeThreshold&) const = default;
};

struct TimeOptions {
  bool error_on_excess = false;
  TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeThreshold documentation{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  // No setting read by build_time_options replaces this pair, unlike the three above.
  TimeThreshold unknown{std::chrono::seconds(60), std::chrono::seconds(120)};

  const TimeThreshold& threshold(TestKind kind) const;
  // Both limits are inclusive: with the defaults a unit test of exactly 50 ms is a warning and one
  // of 100 ms is critical. A critical time also passes is_warn, so a caller telling them apart
  // must ask is_critical first.
  bool is_warn(TestKind kind, Duration t) const { return t >= threshold(kind).warn; }
  bool is_critical(TestKind kind, Duration t) const { return t >= threshold(kind).critical; }

  bool operator==(const TimeOptions&) const = default;
};

struct RunOptions {
  bool list = false;
  std::vector<std::string> filters;
  bool exact = false;
  std::vector<std::string> skip;
  RunIgnored run_ignored = RunIgnored::no;
  bool exclude_should_panic = false;
  bool run_tests = true;
  bool bench_benchmarks = false;
  bool fail_fast = false;
  // Also keeps the thread start hook from being installed and takes part in the colour decision.
  bool nocapture = false;
  // Empty when no count was given; effective_thread_count then still has the environment and
  // processor count to go by.
  std::optional<std::size_t> test_threads;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<TimeOptions> time_options;
  bool show_output = false;
  OutputFormat format = OutputFormat::pretty;
  ColorConfig color = ColorConfig::auto_color;
  // When set, the file is created or truncated before the listing or run starts.
  std::optional<std::string> logfile;
  // Accepted and kept, not acted on: every test already runs in this process.
  bool force_run_in_process = false;

  // Every field, also one added later.
  bool operator==(const RunOptions&) const = default;
};

}  // namespace runner
