// The plain log file's lines: one per test result or listed entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/core/outcome.h"

namespace runner::engine {

// "<outcome text> <name>[ <seconds with three decimals>s>]\n"
std::string run_log_line(const TestOutcome& outcome, std::string_view name,
                         std::optional<Duration> exec_time);

// "<kind word> <name>\n"
std::string list_log_line(std::string_view kind_word, std::string_view name);

}  // namespace runner::engine
