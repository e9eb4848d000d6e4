// A readable form of an argument whose bytes may not be valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace runner::cli {

// The bytes in double quotes: valid UTF-8 characters as they are, every
// invalid byte and control byte as \xNN, and '"' and '\' escaped.
std::string raw_form(std::string_view bytes);

}  // namespace runner::cli
