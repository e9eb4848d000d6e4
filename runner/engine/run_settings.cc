#include "runner/engine/run_settings.h"

#include <limits>

#include "runner/core/settings.h"
#include "runner/core/env.h"

namespace runner::engine {
namespace {

// Digits only, no sign; nullopt when empty, not a number or too large.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::variant<std::size_t, RunnerStop> effective_thread_count(const RunOptions& opts,
                                                             const EnvFn& env,
                                                             unsigned logical_processors) {
  if (opts.test_threads) return *opts.test_threads;
  auto value = read_setting(env, settings::test_threads);
  if (value) {
    std::string_view digits = *value;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    auto n = parse_decimal(digits);
    if (!n || *n == 0 || *n > std::numeric_limits<std::size_t>::max()) {
      return RunnerStop{std::string(settings::test_threads) + " is `" + *value +
                        "`, should be a positive integer."};
    }
    return static_cast<std::size_t>(*n);
  }
  return logical_processors == 0 ? std::size_t{1} : std::size_t{logical_processors};
}

std::variant<std::optional<std::uint64_t>, RunnerStop> shuffle_seed(
    const RunOptions& opts, const platform::Result<unsigned __int128>& wall_clock) {
  if (opts.shuffle_seed) return opts.shuffle_seed;
  if (!opts.shuffle) return std::optional<std::uint64_t>{};
  if (!wall_clock) return RunnerStop{"Failed to get system time: " + wall_clock.error().describe()};
  return std::optional<std::uint64_t>{static_cast<std::uint64_t>(wall_clock.value())};
}

std::size_t parse_stack_size(const std::optional<std::string>& value) {
  if (!value) return default_stack_size;
  auto n = parse_decimal(*value);
  if (!n || *n > std::numeric_limits<std::size_t>::max()) return default_stack_size;
  return static_cast<std::size_t>(*n);
}

std::size_t test_stack_size() {
  static const std::size_t size = parse_stack_size(platform::get_env(settings::min_stack));
  return size;
}

}  // namespace runner::engine
