// Standard streams, the process-wide signal set-up, and writing all of a
// buffer to a descriptor without ever taking SIGPIPE.
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/posix_internal.h"
#include "platform/shared_internal.h"

namespace platform {

Status write_std(StdStream stream, std::string_view bytes) {
  int fd = stream == StdStream::out ? STDOUT_FILENO : STDERR_FILENO;
  return posix::write_all(fd, bytes, "write");
}

Result<std::string> read_stdin() {
  std::string bytes;
  Status read = posix::read_to_end(STDIN_FILENO, bytes, bytes.max_size(), "standard input");
  if (!read) return std::move(read).error();
  return bytes;
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

// POSIX terminals take colour as escape sequences; there is no attribute.
std::optional<ConsoleAttributes> console_attributes() { return std::nullopt; }
void set_console_attribute(std::uint16_t) {}
ConsoleEscapes begin_console_escapes() { return ConsoleEscapes::no_console; }
void end_console_escapes() noexcept {}
void end_console_output() noexcept {}

void init_process() {
  // A standard descriptor the process was started without is taken at once,
  // before anything else is opened, so no later file (a log, a pipe) gets its
  // number and receives what was meant for that stream. Read-only, so writes
  // to a closed output keep failing as they would have.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int taken = ::open("/dev/null", O_RDONLY);
    if (taken >= 0 && taken != fd) ::close(taken);  // someone else filled the gap first
  }
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform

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

Result<std::size_t> write_some(int fd, std::string_view bytes, const char* call,
                               const std::string& path) {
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
