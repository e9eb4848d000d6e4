// The hook payload on standard input.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace vorn {

// The non-empty string `session_id` of a hook payload, or nullopt (with a
// line on standard error) when the payload is empty, not a JSON object, or
// lacks it.
std::optional<std::string> payload_session(const std::string& payload);

// Reads the payload and takes its session id, saying on standard error what
// was wrong when there is none.
std::optional<std::string> read_payload_session();

}  // namespace vorn
