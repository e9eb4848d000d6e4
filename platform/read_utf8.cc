// Reading a text file, the same on every OS.
#include "platform/platform.h"
#include "platform/utf8.h"

namespace platform {

Result<std::string> read_file_utf8(const std::string& path) {
  Result<std::string> bytes = read_file(path);
  if (!bytes.ok()) return bytes;
  if (!is_valid_utf8(bytes.value())) {
    return Error{ErrorKind::invalid_data, "read", path, 0, "stream did not contain valid UTF-8"};
  }
  return bytes;
}

}  // namespace platform
