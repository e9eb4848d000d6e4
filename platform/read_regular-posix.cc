// Reading a file that must be a regular file of bounded size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix_internal.h"
#include "platform/shared_internal.h"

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
  std::string bytes;
  Status read = posix::read_to_end(fd, bytes, max_bytes + 1, path);
  ::close(fd);
  if (!read) return std::move(read).error();
  if (bytes.size() > max_bytes) return detail::larger_than(path, max_bytes);
  return bytes;
}

}  // namespace platform
