// UTF-8 helpers for the reports and for the runner's callers.
#pragma once

#include "platform/utf8.h"

namespace runner {

using platform::is_valid_utf8;
using platform::next_utf8_char;
using platform::utf8_char_count;
using platform::utf8_lossy;
using platform::utf8_lossy_from;
using platform::Utf8Char;

}  // namespace runner
