// Error descriptions, the same on every OS.
#include "platform/result.h"

namespace platform {

// Empty parts drop out with their separators: call "open", path "a", code 2 and message "gone"
// give "open a: gone (os error 2)".
std::string Error::describe() const {
  std::string s = call;
  if (!path.empty()) {
    if (!s.empty()) s += ' ';
    s += path;
  }
  if (!s.empty()) s += ": ";
  s += message.empty() ? std::string(kind_name()) : message;
  // Zero marks an error with no system code behind it, such as ending_error's, so no suffix is
  // added.
  if (os_code != 0) s += " (os error " + std::to_string(os_code) + ")";
  return s;
}

std::string_view Error::kind_name() const {
  switch (kind) {
    case ErrorKind::not_found: return "NotFound";
    case ErrorKind::already_exists: return "AlreadyExists";
    case ErrorKind::permission_denied: return "PermissionDenied";
    case ErrorKind::broken_pipe: return "BrokenPipe";
    case ErrorKind::interrupted: return "Interrupted";
    case ErrorKind::would_block: return "WouldBlock";
    case ErrorKind::addr_in_use: return "AddrInUse";
    case ErrorKind::invalid_data: return "InvalidData";
    case ErrorKind::write_zero: return "WriteZero";
    // Leaves the switch for the shared return below, which also catches a value outside the
    // enumerators.
    case ErrorKind::other: break;
  }
  return "Other";
}

}  // namespace platform
