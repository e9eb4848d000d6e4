// The terminfo parameterized-string language: a stack machine driven by
// %-codes. Malformed strings are errors, never undefined behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "runner/core/result.h"

namespace runner::terminfo {

// A parameter or stack value: a number or a string.
using Value = std::variant<std::int32_t, std::string>;

// The static variables A-Z, which keep their values from one expansion to
// the next of the same terminal.
struct StaticVars {
  std::array<Value, 26> vars{};
};

// Expands `cap` with up to nine parameters (missing ones are the number 0).
// Errors (kind invalid_data) name the fault and its byte offset.
Result<std::string> expand(std::string_view cap, std::span<const Value> params,
                           StaticVars& statics);
Result<std::string> expand(std::string_view cap, std::span<const Value> params = {});

}  // namespace runner::terminfo
