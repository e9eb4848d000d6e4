// UTF-8 checks and lossy decoding. They live with the platform layer because
// it reads files as UTF-8 text; the runner and the suite use them too.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Decodes as UTF-8, replacing every invalid sequence by U+FFFD (each maximal
// invalid subpart counts once, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);
// No overlong forms, no surrogates, nothing above U+10FFFF, no truncation.
bool is_valid_utf8(std::string_view bytes);

}  // namespace platform
