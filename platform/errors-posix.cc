// errno to Error: the kinds callers act on and the system's own text.
#include <cerrno>
#include <cstring>

#include "platform/posix_internal.h"

namespace platform {
namespace {

ErrorKind kind_of(int code) {
  switch (code) {
    case ENOENT: return ErrorKind::not_found;
    case EEXIST: return ErrorKind::already_exists;
    case EACCES:
    case EPERM: return ErrorKind::permission_denied;
    case EPIPE: return ErrorKind::broken_pipe;
    case EINTR: return ErrorKind::interrupted;
    case EAGAIN: return ErrorKind::would_block;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return ErrorKind::would_block;
#endif
    case EADDRINUSE: return ErrorKind::addr_in_use;
    default: return ErrorKind::other;
  }
}

// strerror_r comes in two flavours; these overloads take whichever this C
// library provides.
[[maybe_unused]] std::string message_from(int rc, const char* buf) {
  return rc == 0 ? std::string(buf) : std::string();
}
[[maybe_unused]] std::string message_from(const char* text, const char*) {
  return text ? std::string(text) : std::string();
}

std::string system_text(int code) {
  char buf[256] = {};
  std::string text = message_from(strerror_r(code, buf, sizeof buf), buf);
  if (text.empty()) text = "Unknown error " + std::to_string(code);
  return text;
}

}  // namespace

namespace posix {

Error os_error(int code, std::string call, std::string path) {
  return Error{kind_of(code), std::move(call), std::move(path), code, system_text(code)};
}

}  // namespace posix

Error last_error(std::string call, std::string path) {
  return posix::os_error(errno, std::move(call), std::move(path));
}

}  // namespace platform
