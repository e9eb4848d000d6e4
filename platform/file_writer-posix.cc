// The log file writer on POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_internal.h"

namespace platform {

Result<FileWriter> FileWriter::create(const std::string& path) {
  int fd;
  do {
    // An existing file is emptied, and the descriptor is not passed on to programs the process
    // executes. The umask narrows mode 0666.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error("open", path);
  return FileWriter(fd, path);
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  // Exactly one writer may own the descriptor: if both closed it, the second close could hit an
  // unrelated file that had since been given the same number.
  other.handle_ = -1;
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  // Without this check a self-move would close the writer's own file and leave it with -1.
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status FileWriter::write(std::string_view bytes) {
  return posix::write_loop(static_cast<int>(handle_), bytes, "write", path_);
}

}  // namespace platform
