// The watcher of one tool run: the parent of the tool and the subreaper of
// all it starts, so that whatever the tool leaves (in a session or process
// group of its own, with its environment cleared, stopped, still forking)
// becomes this process's child and can be named, ended and reaped. The
// suite is threaded and waits for its own children on many threads, so it
// cannot reap with waitpid(-1); this program, single threaded and waiting
// on nothing else, can. It is the suite's own program started again
// (posix_internal.h), so the suite stays one file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/posix_internal.h"
#include "platform/process.h"

extern char** environ;

namespace platform::posix {
namespace {

constexpr int control = watcher_control_fd;

// Says `text` to the suite; a suite that has gone hears nothing.
void say(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(control, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void fail(const char* call, int code) {
  say("error " + std::to_string(code) + " " + call + "\n");
  ::_exit(1);
}

// Starts the tool as the suite would have: in a process group of its own,
// SIGPIPE at its default, nothing blocked, this process's environment
// (the one the suite made for the tool) and standard streams.
pid_t start_tool(char** argv) {
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) fail("posix_spawnattr_init", rc);
  int rc = posix::set_child_start(attr);
  if (rc != 0) fail("posix_spawnattr_setflags", rc);
  pid_t pid = -1;
  rc = ::posix_spawn(&pid, argv[0], nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    say("spawn " + std::to_string(rc) + "\n");
    ::_exit(0);
  }
  return pid;
}

// The tool's wait status once reaped.
struct Tool {
  pid_t pid = -1;
  std::optional<int> status;
};

// Notes a reaped process: the tool's status, or one fewer known.
void reaped(pid_t pid, int status, Tool& tool, std::set<pid_t>& known) {
  if (pid == tool.pid) tool.status = status;
  known.erase(pid);
}

// Reaps every child that has ended, without waiting.
void reap_ended(Tool& tool, std::set<pid_t>& known) {
  int status = 0;
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) reaped(pid, status, tool, known);
}

// What the run left, named as found: every process below this one but the
// tool.
struct Left {
  std::vector<std::pair<pid_t, std::string>> named;
  std::size_t unnamed = 0;
};

// Ends every process below this one and reaps them until none is left.
// Killing a child makes its own children ours (we are their subreaper), so
// the tree is ended a level at a time; what is still forking only adds to
// the next look. SIGKILL ends stopped processes too.
void end_all(Tool& tool, Left& left) {
  std::set<pid_t> known;  // found and not yet reaped, so named once
  while (true) {
    reap_ended(tool, known);
    auto children = own_children();
    if (!children) fail("read /proc/self/task/*/children", children.error().os_code);
    if (children.value().empty()) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid < 0 && errno == ECHILD) return;
      if (pid > 0) reaped(pid, status, tool, known);
      continue;  // one on its way to us, not yet listed
    }
    for (pid_t child : children.value()) {
      if (child != tool.pid && known.insert(child).second) {
        if (left.named.size() < max_named_outlived) {
          left.named.emplace_back(child, command_name(child));
        } else {
          ++left.unnamed;
        }
      }
      ::kill(child, SIGKILL);
    }
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid > 0) reaped(pid, status, tool, known);
  }
}

std::string report(const Tool& tool, const Left& left) {
  std::string text;
  const int status = tool.status.value_or(0);
  if (tool.status && WIFEXITED(status)) {
    text += "exit " + std::to_string(WEXITSTATUS(status)) + "\n";
  } else {
    text += "signal " + std::to_string(tool.status ? WTERMSIG(status) : 0) + "\n";
  }
  for (const auto& [pid, name] : left.named)
    text += "left " + std::to_string(pid) + " " + std::to_string(name.size()) + " " + name + "\n";
  if (left.unnamed > 0) text += "more " + std::to_string(left.unnamed) + "\n";
  return text + "done\n";
}

}  // namespace

void watcher_main(int argc, char** argv) {
  // Not started by run_process: there is nobody to tell.
  if (argc < 2 || ::fcntl(control, F_SETFD, FD_CLOEXEC) != 0) ::_exit(2);
  // The suite may die at any time; a write to its socket then fails.
  ::signal(SIGPIPE, SIG_IGN);
  // Children must stay waitable, whatever this process was started with.
  ::signal(SIGCHLD, SIG_DFL);
  name_this_process("hookrun-watch");
  if (Status made = become_subreaper(); !made) fail("prctl", made.error().os_code);
  const int ended = open_child_signal();
  if (ended < 0) fail("signalfd", errno);
  const int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_device < 0) fail("open /dev/null", errno);

  Tool tool;
  tool.pid = start_tool(argv + 1);
  say("started\n");
  // Only the tool and what it starts hold its streams, so their ends are
  // the ends the suite reads.
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null_device, fd);
  ::close(null_device);

  // Until the tool has exited or the suite says to end: its end of the
  // socket shut, or closed as it died.
  std::set<pid_t> none;
  while (!tool.status) {
    pollfd set[2] = {{control, POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(set, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (set[1].revents != 0) {
      drain_child_signal(ended);
      reap_ended(tool, none);
    }
    if (set[0].revents != 0) break;
  }
  Left left;
  end_all(tool, left);
  say(report(tool, left));
  ::_exit(0);
}

}  // namespace platform::posix
