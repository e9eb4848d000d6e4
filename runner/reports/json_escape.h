// JSON text forms shared by the machine-readable reports.
#pragma once

#include <string>
#include <string_view>

#include "runner/core/outcome.h"

namespace runner {

// Appends `text` with JSON string escaping, byte by byte: control bytes,
// the double quote, the backslash and 127 are escaped; every other byte
// (the solidus and bytes of 128 and above included) passes through.
void append_json_escaped(std::string& out, std::string_view text);
std::string json_escaped(std::string_view text);

// The shortest decimal text that reads back as the same double, never with
// an exponent and without a fractional part when the value is whole.
std::string shortest_decimal(double value);
// A duration in seconds, in the form above.
std::string format_seconds(Duration d);

}  // namespace runner
