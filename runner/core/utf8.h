// UTF-8 helpers shared by the reports and the suite.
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
