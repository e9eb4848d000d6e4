// The refusals of read_regular_file, the same on every OS; not part of the
// platform interface.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace platform::detail {

inline Error not_a_regular_file(const std::string& path) {
  return Error{ErrorKind::invalid_data, "open", path, 0, "not a regular file"};
}

inline Error larger_than(const std::string& path, std::size_t max_bytes) {
  return Error{ErrorKind::invalid_data, "open", path, 0, "larger than " + std::to_string(max_bytes) + " bytes"};
}

}  // namespace platform::detail
