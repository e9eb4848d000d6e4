// Running a child with all three standard streams piped.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/posix_internal.h"
#include "platform/process.h"
#include "platform/shared_internal.h"

extern char** environ;

namespace platform {
namespace {

using posix::Fd;

// A pipe whose ends are close-on-exec from creation, so a child started by
// another thread at the same moment never inherits them. Ends are kept above
// the standard descriptors so the child's dup2 steps cannot overwrite one
// another when the parent runs with a standard stream closed.
Status make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (Status made = posix::make_cloexec_pipe(fds); !made) return made;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  for (Fd* end : {&read_end, &write_end}) {
    if (end->get() > 2) continue;
    const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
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
    std::string entry = name;
    entry += '=';
    entry += value;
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
    rc = posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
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

Status set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return last_error("fcntl");
  return Status::success();
}

// A descriptor that becomes readable once the child has exited (a pidfd,
// close-on-exec); none where the kernel has no pidfd_open, and then a run
// ends when both outputs reach their ends.
Fd watch_exit(pid_t pid) { return Fd(posix::open_exit_watch(pid)); }

// A started child: its pid, what tells that it has exited, and our ends of
// its three pipes.
struct Child {
  pid_t pid = -1;
  Fd exited;
  Fd in, out, err;
};

Result<Child, ProcessError> start(const Command& cmd) {
  if (std::optional<Error> refused = detail::nul_in_command(cmd, "posix_spawn"))
    return ProcessError{ProcessStage::spawn, std::move(*refused)};
  Child child;
  // Only the child keeps these ends (they close as this returns); ours would
  // hold the pipes open forever.
  Fd in_read, out_write, err_write;
  for (auto [r, w] : {std::pair{&in_read, &child.in}, std::pair{&child.out, &out_write},
                      std::pair{&child.err, &err_write}}) {
    if (Status made = make_pipe(*r, *w); !made)
      return ProcessError{ProcessStage::spawn, std::move(made).error()};
  }
  detail::Making making;
  if (!making.allowed())
    return ProcessError{ProcessStage::spawn, detail::ending_error("posix_spawn", cmd.program)};
  auto started = spawn(cmd, in_read.get(), out_write.get(), err_write.get());
  if (!started) return ProcessError{ProcessStage::spawn, std::move(started).error()};
  child.pid = started.value();
  detail::track_child(child.pid);
  child.exited = watch_exit(child.pid);
  return child;
}

// Whether the child has exited, without reaping it; an error counts as yes,
// since the wait that follows reports it.
bool has_exited(pid_t pid) {
  siginfo_t info{};
  const auto looked = posix::retry_interrupted(
      [&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG); });
  return looked < 0 || info.si_pid != 0;
}

// Milliseconds for poll until `deadline` (rounded up, so poll never wakes
// just short of it); -1 without one.
int poll_timeout(const ProcessLimits& limits) {
  if (!limits.deadline) return -1;
  const auto left = *limits.deadline - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1000 * 1000 ? 1000 * 1000 : static_cast<int>(ms);
}

// Feeds the input and reads both outputs in one poll loop, so neither side
// ever waits for the other, however much each writes before it reads.
// Standard input is closed once all of it is written. The exchange ends when
// the outputs reach their ends, or as soon as the child has exited: what it
// wrote is in the pipes by then and is taken, while what it left running
// may hold them open for good. Input the child has not taken by its exit
// fails as a broken pipe. A stream that passes its bound, or a deadline
// that passes, ends the exchange with that failure.
class Exchange {
 public:
  Exchange(Child& child, std::string_view input, ChildOutput& result, const ProcessLimits& limits,
           const std::string& program)
      : child_(child),
        pending_(input),
        sinks_{&result.out, &result.err},
        limits_(limits),
        program_(program),
        buffer_(posix::read_chunk) {}

  std::optional<ProcessError> run() {
    if (auto failed = open_input()) return failed;
    // With a deadline the exit is awaited here too, so a child that closes
    // its streams and hangs is still ended at the deadline.
    while (!exited_ && (streams_open() || limits_.deadline)) {
      if (limits_.deadline && std::chrono::steady_clock::now() >= *limits_.deadline)
        return detail::time_limit_error(program_);
      int timeout = poll_timeout(limits_);
      if (!streams_open() && !child_.exited) {
        // No pidfd to wait on: look now and then.
        if (has_exited(child_.pid)) break;
        if (timeout < 0 || timeout > 10) timeout = 10;
      }
      if (auto failed = serve_ready(timeout)) return failed;
    }
    if (!exited_) return std::nullopt;
    return take_rest();
  }

 private:
  static ProcessError read_failed(Error&& e) {
    return ProcessError{ProcessStage::read_output, std::move(e)};
  }
  static ProcessError write_failed(Error&& e) {
    return ProcessError{ProcessStage::write_input, std::move(e)};
  }

  bool streams_open() const { return child_.in || child_.out || child_.err; }

  // Nothing to write closes the child's input at once; else it is written
  // as the pipe takes it.
  std::optional<ProcessError> open_input() {
    if (pending_.empty()) {
      child_.in.reset();
    } else if (Status s = set_nonblocking(child_.in.get()); !s) {
      return write_failed(std::move(s).error());
    }
    return std::nullopt;
  }

  // Writes what the input pipe takes now; once all is written the child
  // sees the end of its input.
  std::optional<ProcessError> feed() {
    auto written = posix::write_some(child_.in.get(), pending_, "write");
    if (!written) return write_failed(std::move(written).error());
    pending_.remove_prefix(written.value());
    if (pending_.empty()) child_.in.reset();
    return std::nullopt;
  }

  // Reads output `i` (0 standard output, 1 standard error): one read, or
  // with `until_dry` every read until it would block. A pipe at its end is
  // closed.
  std::optional<ProcessError> read_output(int i, bool until_dry) {
    Fd& fd = i == 0 ? child_.out : child_.err;
    while (fd) {
      const ssize_t n = posix::retry_interrupted(
          [&] { return ::read(fd.get(), buffer_.data(), buffer_.size()); });
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return read_failed(last_error("read"));
      }
      if (n == 0) fd.reset();
      if (!detail::append_within(*sinks_[i], buffer_.data(), static_cast<std::size_t>(n),
                                 limits_.max_output))
        return detail::output_limit_error(
            i == 0 ? StdStream::out : StdStream::err, limits_.max_output, program_,
            std::uint64_t{sinks_[i]->size()} + static_cast<std::uint64_t>(n));
      if (!until_dry) break;
    }
    return std::nullopt;
  }

  // One poll of the open pipes and the exit watch, then what each ready one
  // asks for. An interrupted poll returns, so the deadline is looked at
  // again.
  std::optional<ProcessError> serve_ready(int timeout) {
    pollfd set[4];
    Fd* polled[4];
    nfds_t count = 0;
    const auto watch = [&](Fd& fd, short events) {
      if (!fd) return;
      set[count] = pollfd{fd.get(), events, 0};
      polled[count++] = &fd;
    };
    watch(child_.in, POLLOUT);
    watch(child_.out, POLLIN);
    watch(child_.err, POLLIN);
    watch(child_.exited, POLLIN);
    if (::poll(set, count, timeout) < 0) {
      if (errno == EINTR) return std::nullopt;
      return read_failed(last_error("poll"));
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (set[k].revents == 0) continue;
      if (set[k].revents & POLLNVAL) return read_failed(posix::os_error(EBADF, "poll"));
      std::optional<ProcessError> failed;
      if (polled[k] == &child_.exited) {
        exited_ = true;
      } else if (polled[k] == &child_.in) {
        failed = feed();
      } else {
        failed = read_output(polled[k] == &child_.out ? 0 : 1, false);
      }
      if (failed) return failed;
    }
    return std::nullopt;
  }

  // After the child's exit: what it wrote is taken to the pipes' present
  // end, and input it has not taken is a broken pipe.
  std::optional<ProcessError> take_rest() {
    for (int i = 0; i < 2; ++i) {
      Fd& fd = i == 0 ? child_.out : child_.err;
      if (!fd) continue;
      if (Status s = set_nonblocking(fd.get()); !s) return read_failed(std::move(s).error());
      if (auto failed = read_output(i, true)) return failed;
    }
    if (child_.in) {
      if (auto failed = feed()) return failed;
      if (!pending_.empty()) return write_failed(posix::os_error(EPIPE, "write"));
    }
    return std::nullopt;
  }

  Child& child_;
  std::string_view pending_;
  std::string* const sinks_[2];
  const ProcessLimits& limits_;
  const std::string& program_;
  std::vector<char> buffer_;
  bool exited_ = false;
};

// Waits without limit for the child to exit, ends whatever it left running
// in its process group, and reaps it: its wait status. The child stays owned until it has exited
// and is forgotten before it is reaped, so end_early never signals a pid that may have been reused;
// unreaped, its pid is still the group's, so the group ended is its own.
Result<int> finish(const Child& child) {
  const pid_t pid = child.pid;
  siginfo_t info;
  if (posix::retry_interrupted(
          [&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); }) < 0) {
    Error e = last_error("waitid");
    detail::untrack_child(pid);
    return e;
  }
  ::kill(-pid, SIGKILL);
  detail::untrack_child(pid);
  int status = 0;
  if (posix::retry_interrupted([&] { return ::waitpid(pid, &status, 0); }) < 0)
    return last_error("waitpid");
  return status;
}

}  // namespace

namespace detail {

void end_child(std::intptr_t child) noexcept {
  const auto pid = static_cast<pid_t>(child);
  ::kill(-pid, SIGKILL);  // its group: the child and what it started
  ::kill(pid, SIGKILL);   // the child even if it left its group
  siginfo_t info;
  (void)posix::retry_interrupted(
      [&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); });
}

}  // namespace detail

Result<ChildOutput, ProcessError> run_process(const Command& cmd, std::string_view input,
                                              const ProcessLimits& limits) {
  auto started = start(cmd);
  if (!started) return std::move(started).error();
  Child& child = started.value();
  ChildOutput result;
  std::optional<ProcessError> failure = Exchange(child, input, result, limits, cmd.program).run();
  // Past a limit the child is not waited for: it and all it started end now,
  // as at an early end. Unreaped, its pid is still its group's.
  if (failure &&
      (failure->stage == ProcessStage::output_limit || failure->stage == ProcessStage::time_limit))
    detail::end_child(child.pid);
  // Closing our ends before waiting means a child still writing or reading
  // after a failure gets a broken pipe or the end of its input instead of
  // blocking forever.
  child.in.reset();
  child.out.reset();
  child.err.reset();
  auto waited = finish(child);
  if (!failure && !waited) failure = ProcessError{ProcessStage::wait, waited.error()};
  if (failure) {
    detail::keep_partial(*failure, std::move(result));
    return std::move(*failure);
  }
  const int status = waited.value();
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace platform
