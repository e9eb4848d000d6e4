// Environment lookups, injectable so that tests can give settings of their own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace runner {

// Reads one environment variable; nullopt when unset.
using EnvFn = std::function<std::optional<std::string>(const char*)>;

// The process's own environment.
EnvFn process_env();

// A setting whose value is not valid UTF-8 counts as absent.
std::optional<std::string> read_setting(const EnvFn& env, const char* name);

// A switch: on for any value but "0", the empty value included.
bool setting_on(const EnvFn& env, const char* name);

}  // namespace runner
