// JSON string escaping.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Appends `text` with JSON string escaping, byte by byte: control bytes,
// the double quote, the backslash and 127 are escaped; every other byte
// (the solidus and bytes of 128 and above included) passes through.
void append_json_escaped(std::string& out, std::string_view text);
std::string json_escaped(std::string_view text);

}  // namespace runner
