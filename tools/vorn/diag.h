// One-line diagnostics on standard error, all starting with "vorn: ".
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vorn {

void say(std::string_view line);
void say(std::string_view what, const platform::Error& error);

// A value from outside (session id, argument) quoted and escaped as JSON, so
// control bytes cannot reach the terminal raw.
std::string quoted(std::string_view text);

}  // namespace vorn
