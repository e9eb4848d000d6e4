// A readable form of an argument whose bytes may not be valid UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace runner::cli {

// The bytes in double quotes: valid UTF-8 characters as they are, every
// invalid byte and control byte as \xNN, and '"' and '\' escaped. For
// arguments that came as UTF-16 (`units` utf16), an unpaired surrogate, which
// the platform hands over in its three-byte form, is shown as the unit it
// was, \uD800 to \uDFFF, instead of as three bytes.
std::string raw_form(std::string_view bytes, platform::ArgUnits units = platform::ArgUnits::bytes);

}  // namespace runner::cli
