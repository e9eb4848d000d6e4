/*
 * Wraps the process environment as an injectable lookup, with the setting reads built on top of
 * it.
 */
#include "runner/core/env.h"

#include "platform/platform.h"
#include "runner/core/utf8.h"

namespace runner {

EnvFn process_env() {
  return [](const char* name) { return platform::get_env(name); };
}

std::optional<std::string> read_setting(const EnvFn& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool setting_on(const EnvFn& env, const char* name) {
  const std::optional<std::string> value = read_setting(env, name);
  // Text such as "false" or "00" still switches on; an invalid value is off, like an unset one.
  return value && *value != "0";
}

}  // namespace runner
