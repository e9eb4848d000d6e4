// UTF-8 helpers shared by the reports and the suite.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Decodes as UTF-8, replacing every invalid sequence by U+FFFD (each maximal
// invalid subpart counts once, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace runner
