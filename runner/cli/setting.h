// Reading one environment setting through the injected lookup.
#pragma once

#include <optional>
#include <string>

#include "runner/cli/parse.h"
#include "runner/core/utf8.h"

namespace runner::cli {

// A setting whose value is not valid UTF-8 counts as absent.
inline std::optional<std::string> read_setting(const EnvFn& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// A switch: on for any value but "0", the empty value included.
inline bool setting_on(const EnvFn& env, const char* name) {
  const std::optional<std::string> value = read_setting(env, name);
  return value && *value != "0";
}

}  // namespace runner::cli
