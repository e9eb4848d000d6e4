// Checks made on a command before any OS call starts it; shared by every OS.
// Not part of the platform interface.
#pragma once

#include <optional>

#include "platform/platform.h"

namespace platform::detail {

// The OS takes the program, each argument and each variable as a
// NUL-ended string, so a NUL byte in one would silently cut it short (and
// on Windows, in a variable, start another variable). Such a command is
// refused: the error names the call not made (`call`), the program, and
// which argument or variable holds the NUL.
std::optional<Error> nul_in_command(const Command& cmd, const char* call);

}  // namespace platform::detail
