// Reading and writing descriptors: the one read loop, the one write loop,
// and writes that never take SIGPIPE.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/io_internal.h"
#include "platform/posix_internal.h"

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
      (void)retry_interrupted([&] { return sigtimedwait(&pipe_, nullptr, &zero); });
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

// One write(2) takes at most this much; the rest goes in the next.
constexpr std::size_t max_chunk = std::size_t{1} << 30;

// One write of as much of `bytes` as `fd` takes, retried while interrupted.
ssize_t write_once(int fd, std::string_view bytes) {
  return retry_interrupted(
      [&] { return ::write(fd, bytes.data(), std::min(bytes.size(), max_chunk)); });
}

}  // namespace

bool FdTraits::close(int fd) noexcept { return ::close(fd) == 0; }

Status read_to_end(int fd, std::string& sink, std::size_t limit, const std::string& path) {
  while (sink.size() < limit) {
    // Read straight into the string: no buffer on the stack (test threads
    // may have small stacks) and no copy.
    const std::size_t at = sink.size();
    sink.resize(at + std::min(limit - at, read_chunk));
    const ssize_t n =
        retry_interrupted([&] { return ::read(fd, sink.data() + at, sink.size() - at); });
    const int code = errno;
    sink.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    // A descriptor left non-blocking that would block has not ended.
    if (n < 0) return os_error(code, "read", path);
    if (n == 0) break;
  }
  return Status::success();
}

Status write_all(int fd, std::string_view bytes, const char* call, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = write_once(fd, bytes);
    if (n < 0) return last_error(call, path);
    if (n == 0) return detail::failed_to_write_whole(call, path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::success();
}

Status write_all_no_sigpipe(int fd, std::string_view bytes, const char* call,
                            const std::string& path) {
  SigpipeBlock block;
  Status written = write_all(fd, bytes, call, path);
  if (!written && written.error().kind == ErrorKind::broken_pipe) block.raised();
  return written;
}

Result<std::size_t> write_some(int fd, std::string_view bytes, const char* call,
                               const std::string& path) {
  if (bytes.empty()) return std::size_t{0};
  SigpipeBlock block;
  const ssize_t n = write_once(fd, bytes);
  if (n > 0) return static_cast<std::size_t>(n);
  if (n == 0) return detail::failed_to_write_whole(call, path);
  const int code = errno;
  if (code == EAGAIN || code == EWOULDBLOCK) return std::size_t{0};
  if (code == EPIPE) block.raised();
  return os_error(code, call, path);
}

}  // namespace platform::posix
