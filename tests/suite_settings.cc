/*
 * Reads the suite's settings through a lookup function and keeps one process-wide copy. Reading
 * stops at the first bad value with a message; a good result is only returned, so the caller must
 * pass it to set_suite_settings before suite_settings shows it.
 */
#include "tests/suite_settings.h"

#include <cstdint>
#include <limits>
#include <string_view>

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
    // Checks n * 10 + d <= max without overflowing. With max 25 and n 2, digit 5 passes, as (25 -
    // 5) / 10 is 2; digit 6 gives 1 and is refused. A max below 9 could make max - d wrap.
    if (n > (max - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::string invalid(const char* name, const std::string& value, std::string_view should) {
  return std::string(name) + " is `" + value + "`, should be " + std::string(should) + ".";
}

// Seconds with an optional fraction, as nanoseconds; digits past the ninth
// decimal place are below a nanosecond and are dropped. Up to a year.
std::optional<std::chrono::nanoseconds> seconds(std::string_view text) {
  constexpr std::uint64_t max_seconds = 365ull * 24 * 3600;
  const std::size_t point = text.find('.');
  // With no point, substr takes the whole text. ".5" fails here and "5." fails below, since
  // all_digits refuses empty text.
  const auto whole = decimal(text.substr(0, point), max_seconds);
  if (!whole) return std::nullopt;
  std::uint64_t nanos = *whole * 1000000000ull;
  if (point != std::string_view::npos) {
    const std::string_view fraction = text.substr(point + 1);
    if (!all_digits(fraction)) return std::nullopt;
    // The first decimal counts 10^8 nanoseconds, so "2.5" gives 2000000000 + 5 * 100000000.
    std::uint64_t scale = 100000000ull;
    for (std::size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10)
      nanos += static_cast<std::uint64_t>(fraction[i] - '0') * scale;
  }
  // Also refuses fractions that were dropped entirely, such as 0.0000000001.
  if (nanos == 0) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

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
    // Set but empty is an error here, unlike for the other settings.
    if (!n || *n == 0) return invalid(max_output_setting, *value, "a positive decimal integer");
    s.max_output = static_cast<std::size_t>(*n);
  }
  if (const auto value = env(tool_timeout_setting); value && !value->empty()) {
    const auto length = seconds(*value);
    if (!length)
      return invalid(tool_timeout_setting, *value, "a positive number of seconds, such as 2.5");
    s.tool_timeout = ToolTimeout{*length, *value};
  }
  const struct {
    const char* name;
    bool* field;
  } switches[] = {{keep_failed_setting, &s.keep_failed}, {trace_setting, &s.trace}};
  for (const auto& sw : switches) {
    const auto value = env(sw.name);
    const auto on = switch_value(value);
    // Tests whether the text was understood, not whether the switch is on. Unset reads as false,
    // so value is present whenever this fails.
    if (!on) return invalid(sw.name, *value, "0 or 1");
    *sw.field = *on;
  }
  return s;
}

const SuiteSettings& suite_settings() { return current(); }

void set_suite_settings(const SuiteSettings& settings) { current() = settings; }

}  // namespace suite
