/*
 * Turns options and environment settings into a run's thread count, shuffle seed and stack size.
 * For the first two an explicit option wins over the setting or the clock. A bad thread setting or
 * clock gives a stop for the caller to act on, while an unreadable stack size quietly becomes the
 * default.
 */
#include "runner/engine/run_settings.h"

#include <algorithm>
#include <limits>

#include "runner/core/env.h"
#include "runner/core/number.h"
#include "runner/core/settings.h"

namespace runner::engine {
namespace {

// A decimal count that fits a size_t (an optional leading "+" allowed);
// nullopt otherwise.
std::optional<std::size_t> parse_size(std::string_view s) {
  const auto parsed = parse_u64(s);
  // Checked before the cast, which would cut a larger number down where size_t has 32 bits.
  if (!parsed || parsed.value() > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return static_cast<std::size_t>(parsed.value());
}

}  // namespace

Result<std::size_t, RunnerStop> effective_thread_count(const RunOptions& opts, const EnvFn& env,
                                                       unsigned logical_processors) {
  if (opts.test_threads) return *opts.test_threads;
  if (auto value = read_setting(env, settings::test_threads)) {
    const auto n = parse_size(*value);
    if (!n || *n == 0) {
      return RunnerStop{std::string(settings::test_threads) + " is `" + *value +
                        "`, should be a positive integer."};
    }
    return *n;
  }
  return logical_processors == 0 ? std::size_t{1} : std::size_t{logical_processors};
}

Result<std::optional<std::uint64_t>, RunnerStop> shuffle_seed(
    const RunOptions& opts, const Result<platform::WallTime>& wall_clock) {
  // A given seed is returned even when shuffle is off. The clock's error matters only with shuffle
  // on and no seed.
  if (opts.shuffle_seed) return opts.shuffle_seed;
  if (!opts.shuffle) return std::optional<std::uint64_t>{};
  if (!wall_clock) return RunnerStop{"Failed to get system time: " + wall_clock.error().describe()};
  return std::optional<std::uint64_t>{wall_clock.value().nanos_low64()};
}

std::size_t parse_stack_size(const std::optional<std::string>& value) {
  // Digits only: unlike the thread count, no sign.
  if (!value || value->starts_with('+')) return default_stack_size;
  // The floor is applied last: "1000" gives 65536, "200000" stays as it is.
  return std::max(parse_size(*value).value_or(default_stack_size), min_stack_size);
}

std::size_t test_stack_size(const EnvFn& env) {
  return parse_stack_size(read_setting(env, settings::min_stack));
}

}  // namespace runner::engine
