// The runner's command line: arguments and option-like settings in, run
// options (or help, an option error, or a runner stop) out. Pure: nothing is
// printed here, so the caller decides where each answer goes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "runner/core/env.h"
#include "runner/core/options.h"
#include "runner/core/result.h"
#include "runner/core/stops.h"

namespace runner {

// The caller writes it to standard output and ends with status 0.
struct HelpText {
  std::string text;
};

using ParseResult = std::variant<RunOptions, HelpText, OptionError, RunnerStop>;

// args[0] is the program's name (absent: "..."). When RunOptions come back
// with a log file, the caller writes logfile_warning to standard output
// (no line feed) before anything else of the run. An argument that is not
// valid UTF-8 stops the runner before anything is read; `units` says how its
// raw form is shown (see cli::raw_form).
ParseResult parse_args(const std::vector<std::string>& args, const EnvFn& env,
                       platform::ArgUnits units = platform::ArgUnits::bytes);

inline constexpr std::string_view logfile_warning = "warning: `--logfile` is deprecated";

// The time options from the three threshold settings, or the stop message
// for a malformed one.
Result<TimeOptions, RunnerStop> build_time_options(bool error_on_excess, const EnvFn& env);

std::string help_text(std::string_view program_name);

}  // namespace runner
