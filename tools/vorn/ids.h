// Agent and sender ids become path components, so only plain names pass.
#pragma once

#include <string_view>

namespace vorn {

// False for an empty id, ".", anything holding "..", a path separator ('/' or
// '\\'), a drive or stream colon, or a NUL byte.
bool valid_id(std::string_view id);

}  // namespace vorn
