// The few file operations the platform layer leaves to std::filesystem.
#pragma once

#include <string>

#include "platform/platform.h"

namespace vorn {

// Removes one file; a file that is not there is no error.
platform::Status remove_file(const std::string& path);
// Replaces `to` with `from` in one step.
platform::Status replace_file(const std::string& from, const std::string& to);
// True when `path` names a directory (following links).
bool is_directory(const std::string& path);

}  // namespace vorn
