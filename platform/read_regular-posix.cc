// Reading a file that must be a regular file of bounded size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix_internal.h"
#include "platform/read_regular_errors.h"

namespace platform {

Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
  // Looked at before opening, so that no device or FIFO is ever opened.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return last_error("stat", path);
  if (!S_ISREG(st.st_mode)) return detail::not_a_regular_file(path);
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return detail::larger_than(path, max_bytes);

  // Non-blocking, and checked again once open, in case the name was swapped
  // for something else in between.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return last_error("open", path);
  if (::fstat(fd, &st) != 0) {
    Error e = last_error("fstat", path);
    ::close(fd);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return detail::not_a_regular_file(path);
  }

  // The file may grow while it is read: reading stops one byte past the
  // limit, which is enough to know it is too large.
  const std::size_t cap = max_bytes + 1;
  std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, cap), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() == cap) break;
      bytes.resize(std::min(cap, bytes.size() * 2));
    }
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = last_error("read", path);
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (filled > max_bytes) return detail::larger_than(path, max_bytes);
  bytes.resize(filled);
  return bytes;
}

}  // namespace platform
