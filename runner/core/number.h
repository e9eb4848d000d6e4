// Decimal integers as the command line and the settings write them; below
// both the command line and the engine, which read them.
#pragma once

#include <cstdint>
#include <string_view>

#include "runner/core/result.h"

namespace runner {

// The value, or an invalid_data error whose message is the reason it is not
// one ("invalid digit found in string", ...). An optional leading "+" is
// accepted; nothing else but digits.
Result<std::uint64_t> parse_u64(std::string_view text);

}  // namespace runner
