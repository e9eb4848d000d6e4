/*
 * Turns environment values into one checked settings object and holds the copy the whole process
 * shares. Reading goes through the caller's lookup function, fills a local object that starts at
 * the defaults, and returns at the first bad value, so a failed read changes nothing shared.
 * Storing the result is a separate call, which the caller must make before others read it.
 */
#include "tests/suite_settings.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

namespace suite {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits to a number; none past `max`.
std::optional<std::uint64_t> decimal(std::string_view digits, std::uint64_t max) {
  if (!all_digits(digits)) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n * 10 + d can neither pass `max` nor wrap. With max 31536000
    // and n 3153600, digit 0 passes, but digit 1 gives a limit of 3153599 and is refused. `max`
    // must be at least 9, or max - d could wrap.
    if (n > (max - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::string invalid(const char* name, const std::string& value, std::string_view should) {
  return std::string(name) + " is `" + value + "`, should be " + std::string(should) + ".";
}

// The longest tool timeout: a year, far past any run, and well inside the
// clock's range when added to its present value.
constexpr std::uint64_t max_timeout_seconds = 365ull * 24 * 3600;

// Seconds with an optional fraction ("2", "2.5", ".5", "5."), as nanoseconds
// and in the form a message shows ("0.5", "5"); digits past the ninth decimal
// place are below a nanosecond and are dropped. Above zero, up to a year.
std::optional<ToolTimeout> seconds(std::string_view text) {
  const std::size_t point = text.find('.');
  std::string_view whole_digits = text.substr(0, point);
  // "5" and "5." both leave this empty, so both are shown as "5".
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole_digits.empty() && fraction.empty()) return std::nullopt;
  if (!fraction.empty() && !all_digits(fraction)) return std::nullopt;
  if (whole_digits.empty()) whole_digits = "0";
  const auto whole = decimal(whole_digits, max_timeout_seconds);
  if (!whole) return std::nullopt;
  std::uint64_t nanos = *whole * 1000000000ull;
  std::uint64_t scale = 100000000ull;
  // The first digit is worth 100000000 ns, so "2.5" gives 2000000000 + 500000000. The scale
  // reaches 0 after nine digits, which ends the loop.
  for (std::size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10)
    nanos += static_cast<std::uint64_t>(fraction[i] - '0') * scale;
  // Checked again on the total: "31536000.5" passes the whole-number bound, and "0.0000000001"
  // drops to zero.
  if (nanos == 0 || nanos > max_timeout_seconds * 1000000000ull) return std::nullopt;
  std::string shown(whole_digits);
  if (!fraction.empty()) {
    shown += '.';
    shown += fraction;
  }
  return ToolTimeout{std::chrono::nanoseconds(static_cast<std::int64_t>(nanos)), shown};
}

// An empty result means a bad value; an unset one gives false.
std::optional<bool> switch_value(const std::optional<std::string>& value) {
  if (!value || value->empty() || *value == "0") return false;
  if (*value == "1") return true;
  return std::nullopt;
}

SuiteSettings& current() {
  static SuiteSettings settings;
  return settings;
}

}  // namespace

platform::Result<SuiteSettings, std::string> read_suite_settings(const runner::EnvFn& env) {
  SuiteSettings s;
  if (const auto value = env(max_output_setting)) {
    const auto n = decimal(*value, std::numeric_limits<std::size_t>::max());
    // Unlike the other settings, one set to empty is refused here.
    if (!n || *n == 0) return invalid(max_output_setting, *value, "a positive decimal integer");
    s.max_output = static_cast<std::size_t>(*n);
  }
  if (const auto value = env(tool_timeout_setting); value && !value->empty()) {
    auto timeout = seconds(*value);
    if (!timeout)
      return invalid(tool_timeout_setting, *value,
                     "a positive number of seconds up to " + std::to_string(max_timeout_seconds) +
                         " (a year), such as 2.5");
    s.tool_timeout = std::move(*timeout);
  }
  const struct {
    const char* name;
    bool* field;
  } switches[] = {{keep_failed_setting, &s.keep_failed}, {trace_setting, &s.trace}};
  for (const auto& sw : switches) {
    const auto value = env(sw.name);
    const auto on = switch_value(value);
    // Unset gives false, so `value` holds a string whenever this fails.
    if (!on) return invalid(sw.name, *value, "0 or 1");
    *sw.field = *on;
  }
  return s;
}

const SuiteSettings& suite_settings() { return current(); }

// Assigns in place without a lock, so references already handed out see the new values.
void set_suite_settings(const SuiteSettings& settings) { current() = settings; }

}  // namespace suite
