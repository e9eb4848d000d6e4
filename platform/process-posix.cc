// Running a child with all three standard streams piped.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/owned.h"
#include "platform/posix_internal.h"

extern char** environ;

namespace platform {
namespace {

// One descriptor that is closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A pipe whose ends are close-on-exec from creation, so a child started by
// another thread at the same moment never inherits them. Ends are kept above
// the standard descriptors so the child's dup2 steps cannot overwrite one
// another when the parent runs with a standard stream closed.
Status make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_error("pipe2");
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  for (Fd* end : {&read_end, &write_end}) {
    if (end->get() > 2) continue;
    int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return last_error("fcntl");
    end->reset(moved);
  }
  return Status::success();
}

// The parent's environment with the command's variables added or replaced;
// a later entry for the same name wins.
std::vector<std::string> child_environment(const Command& cmd) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : cmd.env) {
    std::string entry = name + "=" + value;
    bool replaced = false;
    for (auto& existing : env) {
      if (existing.size() > name.size() && existing[name.size()] == '=' &&
          existing.compare(0, name.size(), name) == 0) {
        existing = entry;
        replaced = true;
      }
    }
    if (!replaced) env.push_back(std::move(entry));
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> ptrs;
  ptrs.reserve(strings.size() + 1);
  for (auto& s : strings) ptrs.push_back(s.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

// Starts the child; its pid, or the failed call with posix_spawn's code.
Result<pid_t> spawn(const Command& cmd, int in, int out, int err) {
  std::vector<std::string> argv_strings;
  argv_strings.reserve(cmd.args.size() + 1);
  argv_strings.push_back(cmd.program);
  argv_strings.insert(argv_strings.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<std::string> env_strings = child_environment(cmd);
  std::vector<char*> envp = pointers(env_strings);

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
    return posix::os_error(rc, "posix_spawn_file_actions_init", cmd.program);
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return posix::os_error(rc, "posix_spawnattr_init", cmd.program);
  }

  // The child starts with SIGPIPE at its default and nothing blocked, whatever
  // this process did to them for itself.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  int rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &empty);
  // A process group of its own, so an early end can end the child together
  // with whatever it has started.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, err, 2);

  pid_t pid = -1;
  const char* failed_call = "posix_spawn_file_actions_adddup2";
  if (rc == 0) {
    failed_call = "posix_spawn";
    rc = ::posix_spawn(&pid, cmd.program.c_str(), &actions, &attr, argv.data(), envp.data());
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return posix::os_error(rc, failed_call, cmd.program);
  return pid;
}

// Waits for the child without limit; the exit code, or none after a signal.
// It stays owned until it has exited and is forgotten before it is reaped, so
// end_early never signals a pid that may have been reused.
Result<std::optional<int>> reap(pid_t pid) {
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno == EINTR) continue;
    Error e = last_error("waitid");
    detail::untrack_child(pid);
    return e;
  }
  detail::untrack_child(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return last_error("waitpid");
  }
  if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
  return std::optional<int>();
}

// Reads both outputs to their ends at the same time, so a child that fills
// one pipe while we wait on the other cannot stall.
Status drain(Fd& out_fd, Fd& err_fd, ChildOutput& result) {
  std::vector<char> buffer(posix::read_chunk);
  char* const buf = buffer.data();
  Fd* fds[2] = {&out_fd, &err_fd};
  std::string* sinks[2] = {&result.out, &result.err};
  while (out_fd.open() || err_fd.open()) {
    pollfd set[2];
    int count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (!fds[i]->open()) continue;
      set[count] = pollfd{fds[i]->get(), POLLIN, 0};
      which[count++] = i;
    }
    if (::poll(set, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      return last_error("poll");
    }
    for (int k = 0; k < count; ++k) {
      if (set[k].revents == 0) continue;
      int i = which[k];
      if (set[k].revents & POLLNVAL) return posix::os_error(EBADF, "poll");
      ssize_t n = ::read(fds[i]->get(), buf, buffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return last_error("read");
      }
      if (n == 0) {
        fds[i]->reset();
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  return Status::success();
}

}  // namespace

namespace detail {

void end_child(std::intptr_t child) noexcept {
  const auto pid = static_cast<pid_t>(child);
  ::kill(-pid, SIGKILL);  // its group: the child and what it started
  ::kill(pid, SIGKILL);   // the child even if it left its group
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

}  // namespace detail

Result<ChildOutput, ProcessError> run_process(const Command& cmd, std::string_view input) {
  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  for (auto [r, w] : {std::pair{&in_read, &in_write}, std::pair{&out_read, &out_write},
                      std::pair{&err_read, &err_write}}) {
    if (Status made = make_pipe(*r, *w); !made) return ProcessError{ProcessStage::spawn, std::move(made).error()};
  }

  pid_t pid = -1;
  {
    detail::Making making;
    if (!making.allowed()) return ProcessError{ProcessStage::spawn, detail::ending_error("posix_spawn", cmd.program)};
    auto started = spawn(cmd, in_read.get(), out_write.get(), err_write.get());
    if (!started) return ProcessError{ProcessStage::spawn, std::move(started).error()};
    pid = started.value();
    detail::track_child(pid);
  }

  // Only the child keeps these ends; ours would hold the pipes open forever.
  in_read.reset();
  out_write.reset();
  err_write.reset();

  std::optional<ProcessError> failure;
  if (Status s = posix::write_all(in_write.get(), input, "write"); !s.ok())
    failure = ProcessError{ProcessStage::write_input, s.error()};
  in_write.reset();

  ChildOutput result;
  if (!failure) {
    if (Status drained = drain(out_read, err_read, result); !drained)
      failure = ProcessError{ProcessStage::read_output, std::move(drained).error()};
  }
  // Closing our read ends before reaping means a child still writing after a
  // failure gets a broken pipe instead of blocking forever.
  out_read.reset();
  err_read.reset();

  auto waited = reap(pid);
  if (failure) return std::move(*failure);
  if (!waited) return ProcessError{ProcessStage::wait, std::move(waited).error()};
  result.code = waited.value();
  return result;
}

}  // namespace platform
