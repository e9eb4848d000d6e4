// Decimal integers as the command line and the settings write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace runner::cli {

// The value, or the reason it is not one ("invalid digit found in string",
// ...). An optional leading "+" is accepted; nothing else but digits.
std::variant<std::uint64_t, std::string> parse_u64(std::string_view text);

}  // namespace runner::cli
