// The time options: per-kind thresholds, overridden by three settings.
#include <cstdint>
#include <string>

#include "runner/cli/parse.h"
#include "runner/core/number.h"
#include "runner/core/settings.h"

namespace runner {
namespace {

// Milliseconds as a Duration; values past the Duration's range saturate
// instead of overflowing (such a threshold is never reached anyway).
Duration from_millis(std::uint64_t ms) {
  constexpr auto max_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max()).count());
  if (ms > max_ms) return Duration::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

// Reads one threshold setting into `threshold` (left as it is when unset);
// the stop for a malformed one.
Result<void, RunnerStop> read_threshold(const char* name, const EnvFn& env,
                                        TimeThreshold& threshold) {
  const std::optional<std::string> value = read_setting(env, name);
  if (!value) return {};
  const std::size_t comma = value->find(',');
  if (comma == std::string::npos) {
    return RunnerStop{std::string("Duration variable ") + name +
                      " expected to have 2 numbers separated by comma, but got " + *value};
  }
  const std::string parts[2] = {value->substr(0, comma), value->substr(comma + 1)};
  std::uint64_t ms[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const auto parsed = parse_u64(parts[i]);
    if (!parsed) {
      return RunnerStop{std::string("Duration value in variable ") + name +
                        " is expected to be a number, but got " + parts[i]};
    }
    ms[i] = parsed.value();
  }
  if (ms[0] > ms[1])
    return RunnerStop{"Test execution warn time should be less or equal to the critical time"};
  threshold = TimeThreshold{from_millis(ms[0]), from_millis(ms[1])};
  return {};
}

}  // namespace

Result<TimeOptions, RunnerStop> build_time_options(bool error_on_excess, const EnvFn& env) {
  TimeOptions options;
  options.error_on_excess = error_on_excess;
  const struct {
    const char* name;
    TimeThreshold& threshold;
  } kinds[] = {
      {settings::unit_time, options.unit},
      {settings::integration_time, options.integration},
      {settings::doc_time, options.documentation},
  };
  for (const auto& kind : kinds) {
    if (auto read = read_threshold(kind.name, env, kind.threshold); !read)
      return std::move(read).error();
  }
  return options;
}

}  // namespace runner
