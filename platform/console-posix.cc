// Standard streams and the process-wide set-up: placeholders for closed
// standard descriptors, and SIGPIPE ignored.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/console.h"
#include "platform/posix_internal.h"

namespace platform {

Status write_std(StdStream stream, std::string_view bytes) {
  int fd = stream == StdStream::out ? STDOUT_FILENO : STDERR_FILENO;
  return posix::write_all_no_sigpipe(fd, bytes, "write");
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
