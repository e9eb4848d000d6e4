// Writing all of a buffer to a descriptor without ever taking SIGPIPE.
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/posix_internal.h"
#include "platform/shared_internal.h"

namespace platform::posix {
namespace {

// Blocks SIGPIPE on this thread for the lifetime of the object. A write to a
// closed pipe then only queues the signal (even when it is ignored), and the
// queued one is taken off again before the old mask returns, so the process
// is never signalled even if nobody ignored SIGPIPE.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    if (raised_ && !was_pending_) {
      timespec zero{};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

constexpr std::size_t max_chunk = std::size_t{1} << 30;

}  // namespace

Status write_loop(int fd, std::string_view bytes, const char* call, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), max_chunk));
    if (n < 0) {
      int code = errno;
      if (code == EINTR) continue;
      return os_error(code, call, path);
    }
    if (n == 0) {
      return detail::failed_to_write_whole(call, path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::success();
}

Status write_all(int fd, std::string_view bytes, const char* call, const std::string& path) {
  SigpipeBlock block;
  Status written = write_loop(fd, bytes, call, path);
  if (!written && written.error().kind == ErrorKind::broken_pipe) block.raised();
  return written;
}

Result<std::size_t> write_some(int fd, std::string_view bytes, const char* call, const std::string& path) {
  SigpipeBlock block;
  while (true) {
    ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), max_chunk));
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0 && !bytes.empty()) return detail::failed_to_write_whole(call, path);
    if (n == 0) return std::size_t{0};
    const int code = errno;
    if (code == EINTR) continue;
    if (code == EAGAIN || code == EWOULDBLOCK) return std::size_t{0};
    if (code == EPIPE) block.raised();
    return os_error(code, call, path);
  }
}

}  // namespace platform::posix
