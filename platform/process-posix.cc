// Running a child with all three standard streams piped, under a watcher
// of its own that ends whatever the child leaves (watcher-posix.cc).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "platform/early_end_internal.h"
#include "platform/io_internal.h"
#include "platform/posix_internal.h"
#include "platform/process.h"
#include "platform/process_internal.h"

extern char** environ;

namespace platform {
namespace {

using posix::Fd;

// Moves `fd` above the standard descriptors (close-on-exec still), so the
// child's dup2 steps cannot overwrite one another when the parent runs with
// a standard stream closed.
Status keep_above_std(Fd& fd) {
  if (fd.get() > 2) return Status::success();
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return last_error("fcntl");
  fd.reset(moved);
  return Status::success();
}

// A pipe whose ends are close-on-exec from creation, so a child started by
// another thread at the same moment never inherits them, and above the
// standard descriptors.
Status make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (Status made = posix::make_cloexec_pipe(fds); !made) return made;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  if (Status kept = keep_above_std(read_end); !kept) return kept;
  return keep_above_std(write_end);
}

// The watchers of the runs going on, from their start until they are
// reaped, each with this process's end of its control socket. An orphan
// sweep tells them from the orphans among this process's children.
struct Watchers {
  // Shared while a watcher starts and is entered; alone for a sweep, which
  // so never takes a watcher not yet entered for an orphan.
  std::shared_mutex starts;
  std::mutex lock;
  std::map<pid_t, int> live;
  // A run lost its watcher, and what it left is still to be swept (put off
  // while another run may have lost its own too).
  bool owed = false;
};

// Never destroyed: threads may still use it while the process exits.
Watchers& watchers() {
  static Watchers* const instance = new Watchers;
  return *instance;
}

// The control socket of a watcher: ours and its end, both close-on-exec,
// ours above the standard descriptors as a pipe end is.
Status make_control(Fd& ours, Fd& theirs) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return last_error("socketpair");
  ours.reset(fds[0]);
  theirs.reset(fds[1]);
  return keep_above_std(ours);
}

// This process becomes a subreaper once, before its first watcher: what a
// watcher ended from outside leaves then comes here, not to init.
void become_backstop() {
  static std::once_flag once;
  std::call_once(once, [] { (void)posix::become_subreaper(); });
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

// Starts the child's watcher, which starts the child; the watcher's pid, or
// the failed call with posix_spawn's code.
Result<pid_t> spawn(const Command& cmd, int in, int out, int err, int control) {
  const char* const watcher = posix::own_executable();
  std::vector<std::string> argv_strings;
  argv_strings.reserve(cmd.args.size() + 2);
  argv_strings.emplace_back(posix::watcher_marker);
  argv_strings.push_back(cmd.program);
  argv_strings.insert(argv_strings.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv = posix::pointers(argv_strings);
  std::vector<std::string> env_strings = child_environment(cmd);
  std::vector<char*> envp = posix::pointers(env_strings);

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0)
    return posix::os_error(rc, "posix_spawn_file_actions_init", cmd.program);
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return posix::os_error(rc, "posix_spawnattr_init", cmd.program);
  }

  // A process group of its own, so a Ctrl-C at the terminal reaches this
  // process alone, which then ends its runs.
  int rc = posix::set_child_start(attr);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, err, 2);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, control, posix::watcher_control_fd);

  pid_t pid = -1;
  const char* failed_call = "posix_spawn_file_actions_adddup2";
  if (rc == 0) {
    failed_call = "posix_spawn";
    rc = ::posix_spawn(&pid, watcher, &actions, &attr, argv.data(), envp.data());
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return posix::os_error(rc, failed_call, std::string("the watcher ") + watcher);
  return pid;
}

Status set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return last_error("fcntl");
  return Status::success();
}

// A started child, as seen from here: its watcher's pid, what tells that
// the watcher has exited (with the child and all it started), our ends of
// the child's three pipes and of the watcher's control socket.
struct Child {
  pid_t pid = -1;
  // Readable once the watcher has exited (a pidfd, close-on-exec); none
  // where the kernel has no pidfd_open, and then a run ends when both
  // outputs reach their ends.
  Fd exited;
  Fd in, out, err;
  Fd control;
  std::string said;  // read from the control socket, not yet taken
};

// What a watcher said, line by line: first "started", "spawn <errno>" or
// "error <errno> <call>"; at its end "exit <code>" or "signal <n>", then
// "left <pid> <length> <name>" for each process it named (a name may hold
// any byte, so it is cut by its length), "more <count>", and "done".
struct Said {
  bool started = false;
  std::optional<Error> failed;  // the child's spawn, or the watcher's own call
  std::optional<int> code;
  std::optional<int> signal;
  Outlived outlived;
  bool done = false;
};

class WatcherLines {
 public:
  WatcherLines(int fd, const std::string& program, std::string& pending)
      : fd_(fd), program_(program), pending_(pending) {}

  // Reads until the first answer ("started" or a failure) has come, or
  // until the watcher's end (`to_end`). Reads block: a watcher answers at
  // once and ends once told to, or its socket ends with it.
  void read(Said& said, bool to_end) {
    std::vector<char> chunk(4096);
    while (true) {
      while (take_one(said)) {
        if (!to_end && (said.started || said.failed)) return;
      }
      // A watcher says a few lines; more is not ours to hold.
      if (pending_.size() > (1 << 20)) return;
      const ssize_t n =
          posix::retry_interrupted([&] { return ::read(fd_, chunk.data(), chunk.size()); });
      if (n <= 0) return;
      pending_.append(chunk.data(), static_cast<std::size_t>(n));
    }
  }

 private:
  // Takes one whole line from what was read; false when none is whole yet.
  bool take_one(Said& said) {
    if (pending_.starts_with("left ")) {
      const char* const text = pending_.c_str();
      char* end = nullptr;
      const std::uint64_t pid = std::strtoull(text + 5, &end, 10);
      const std::size_t length = std::strtoul(end, &end, 10);
      const auto from = static_cast<std::size_t>(end - text) + 1;
      if (*end != ' ' || pending_.size() < from + length + 1) return false;
      said.outlived.named.push_back({pid, pending_.substr(from, length)});
      pending_.erase(0, from + length + 1);
      return true;
    }
    const auto line_end = pending_.find('\n');
    if (line_end == std::string::npos) return false;
    const std::string line = pending_.substr(0, line_end);
    pending_.erase(0, line_end + 1);
    const auto blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    const long number = std::strtol(rest.c_str(), nullptr, 10);
    if (word == "started") {
      said.started = true;
    } else if (word == "spawn") {
      said.failed = posix::os_error(static_cast<int>(number), "posix_spawn", program_);
    } else if (word == "error") {
      const auto call = rest.find(' ');
      said.failed = posix::os_error(static_cast<int>(number),
                                    call == std::string::npos ? "" : rest.substr(call + 1),
                                    "the watcher of " + program_);
    } else if (word == "exit") {
      said.code = static_cast<int>(number);
    } else if (word == "signal") {
      if (number > 0) said.signal = static_cast<int>(number);
    } else if (word == "more") {
      said.outlived.unnamed = static_cast<std::size_t>(number);
    } else if (word == "done") {
      said.done = true;
    }
    return true;
  }

  int fd_;
  const std::string& program_;
  std::string& pending_;
};

// Forgets a reaped watcher.
void forget_watcher(pid_t pid) {
  Watchers& w = watchers();
  std::lock_guard<std::mutex> guard(w.lock);
  w.live.erase(pid);
}

// Whether a watcher has exited, not yet reaped.
bool watcher_exited(pid_t pid) {
  siginfo_t info{};
  const int looked = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG);
  return looked == 0 && info.si_pid != 0;
}

// Ends every child of this process that is no watcher of a run: what a
// watcher ended from outside left (or a child started other than by
// run_process), come here since this process is a subreaper. Their
// children come here as they end, so it goes on until two looks find
// none. Called with `starts` held alone, so no watcher is on its way in.
// Unless `all` (the early end), it stops once a watcher has exited and is
// not yet reaped: that run may have lost its watcher, and what is left is
// its own until it ends (the sweep is then owed).
void sweep_orphans(bool all) {
  Watchers& w = watchers();
  for (int quiet = 0; quiet < 2;) {
    auto children = posix::own_children();
    if (!children) return;
    std::vector<pid_t> orphans;
    {
      std::lock_guard<std::mutex> guard(w.lock);
      for (pid_t child : children.value()) {
        if (w.live.count(child) == 0) orphans.push_back(child);
      }
      if (!all && !orphans.empty()) {
        for (const auto& [watcher, control] : w.live) {
          if (!watcher_exited(watcher)) continue;
          w.owed = true;
          return;
        }
      }
    }
    if (orphans.empty()) {
      ++quiet;
      continue;
    }
    quiet = 0;
    // Each is a child of ours, unreaped, so its id is still its own.
    for (pid_t orphan : orphans) ::kill(orphan, SIGKILL);
    for (pid_t orphan : orphans) {
      int status = 0;
      (void)posix::retry_interrupted([&] { return ::waitpid(orphan, &status, 0); });
    }
  }
}

// The sweep a run that lost its watcher owes, made by the last such run to
// end.
void sweep_if_owed() {
  Watchers& w = watchers();
  {
    std::lock_guard<std::mutex> guard(w.lock);
    if (!w.owed) return;
    w.owed = false;
  }
  std::unique_lock<std::shared_mutex> alone(w.starts);
  sweep_orphans(false);
}

Result<Child, ProcessError> start(const Command& cmd) {
  if (std::optional<Error> refused = detail::nul_in_command(cmd, "posix_spawn"))
    return ProcessError{ProcessStage::spawn, std::move(*refused)};
  Child child;
  // Only the watcher and the child keep these ends (they close as this
  // returns, or before the watcher is waited for); ours would hold the
  // pipes open forever.
  Fd in_read, out_write, err_write, control;
  for (auto [r, w] : {std::pair{&in_read, &child.in}, std::pair{&child.out, &out_write},
                      std::pair{&child.err, &err_write}}) {
    if (Status made = make_pipe(*r, *w); !made)
      return ProcessError{ProcessStage::spawn, std::move(made).error()};
  }
  if (Status made = make_control(child.control, control); !made)
    return ProcessError{ProcessStage::spawn, std::move(made).error()};
  become_backstop();
  Watchers& w = watchers();
  {
    // The early end's gate first, then the sweeps', as end_early takes them.
    detail::Making making;
    if (!making.allowed())
      return ProcessError{ProcessStage::spawn, detail::ending_error("posix_spawn", cmd.program)};
    std::shared_lock<std::shared_mutex> starting(w.starts);
    auto started = spawn(cmd, in_read.get(), out_write.get(), err_write.get(), control.get());
    if (!started) return ProcessError{ProcessStage::spawn, std::move(started).error()};
    child.pid = started.value();
    {
      std::lock_guard<std::mutex> guard(w.lock);
      w.live[child.pid] = child.control.get();
    }
    detail::track_child(child.pid);
  }
  in_read.reset();
  out_write.reset();
  err_write.reset();
  control.reset();  // so its end ends our reads
  child.exited = Fd(posix::open_exit_watch(child.pid));
  Said said;
  WatcherLines(child.control.get(), cmd.program, child.said).read(said, false);
  if (said.started) return child;
  // No child runs: the watcher could not start it and ends, or has ended.
  siginfo_t info;
  (void)posix::retry_interrupted(
      [&] { return ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT); });
  detail::untrack_child(child.pid);
  int status = 0;
  (void)posix::retry_interrupted([&] { return ::waitpid(child.pid, &status, 0); });
  forget_watcher(child.pid);
  if (said.failed) return ProcessError{ProcessStage::spawn, std::move(*said.failed)};
  return ProcessError{ProcessStage::spawn,
                      Error{ErrorKind::other, "posix_spawn", "the watcher of " + cmd.program, 0,
                            "ended before it had started the program"}};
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

// Waits without limit for the watcher to exit, which it does once it has
// ended the child and all the child started, and reaps it: what it said of
// them (the exit code, or the signal that ended it, and what outlived the
// child).
// The watcher stays owned until it has exited and is forgotten before it is
// reaped, so end_early never tells a pid that may have been reused; it
// stays among the live watchers until reaped, so no sweep takes it. A
// watcher that ended without saying all was ended from outside: a wait
// error, and what it left is swept.
Result<Said> finish(Child& child, const std::string& program) {
  const pid_t pid = child.pid;
  siginfo_t info;
  if (posix::retry_interrupted(
          [&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); }) < 0) {
    Error e = last_error("waitid");
    detail::untrack_child(pid);
    return e;
  }
  detail::untrack_child(pid);
  Said said;
  WatcherLines(child.control.get(), program, child.said).read(said, true);
  int status = 0;
  const pid_t reaped = posix::retry_interrupted([&] { return ::waitpid(pid, &status, 0); });
  const int why = errno;
  forget_watcher(pid);
  if (!said.done) {
    {
      Watchers& w = watchers();
      std::lock_guard<std::mutex> guard(w.lock);
      w.owed = true;
    }
    sweep_if_owed();
    std::string how = "ended before it had ended the run";
    if (reaped == pid && WIFSIGNALED(status))
      how += " (by signal " + std::to_string(WTERMSIG(status)) + ")";
    return Error{ErrorKind::other, "waitpid", "the watcher of " + program, 0, how};
  }
  sweep_if_owed();
  if (reaped < 0) return posix::os_error(why, "waitpid");
  return said;
}

// Ends the child and every process it started, and waits until it has
// exited, leaving it to be reaped by whoever waits for it.
void end_child(std::intptr_t child) noexcept {
  const auto pid = static_cast<pid_t>(child);
  // Its watcher ends it and all it started, then exits.
  {
    Watchers& w = watchers();
    std::lock_guard<std::mutex> guard(w.lock);
    const auto found = w.live.find(pid);
    if (found != w.live.end()) ::shutdown(found->second, SHUT_WR);
  }
  // A watcher the child stopped would never hear it.
  ::kill(pid, SIGCONT);
  siginfo_t info;
  (void)posix::retry_interrupted(
      [&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); });
}

}  // namespace

namespace detail {

void end_children(const std::set<std::intptr_t>& children) noexcept {
  for (const std::intptr_t child : children) end_child(child);
}

void end_orphans() noexcept {
  try {
    std::unique_lock<std::shared_mutex> alone(watchers().starts);
    sweep_orphans(true);
  } catch (...) {
    // Nothing more can be tried.
  }
}

}  // namespace detail

Result<ChildOutput, ProcessError> run_process(const Command& cmd, std::string_view input,
                                              const ProcessLimits& limits) {
  auto started = start(cmd);
  if (!started) return std::move(started).error();
  Child& child = started.value();
  ChildOutput result;
  std::optional<ProcessError> failure = Exchange(child, input, result, limits, cmd.program).run();
  // Past a limit the child is not waited for: its watcher ends it and all it
  // started now, as at an early end.
  if (failure &&
      (failure->stage == ProcessStage::output_limit || failure->stage == ProcessStage::time_limit))
    end_child(child.pid);
  // Closing our ends before waiting means a child still writing or reading
  // after a failure gets a broken pipe or the end of its input instead of
  // blocking forever.
  child.in.reset();
  child.out.reset();
  child.err.reset();
  auto waited = finish(child, cmd.program);
  if (waited) result.outlived = std::move(waited.value().outlived);
  if (!failure && !waited) failure = ProcessError{ProcessStage::wait, waited.error()};
  if (failure) {
    detail::keep_partial(*failure, std::move(result));
    return std::move(*failure);
  }
  result.code = waited.value().code;
  result.signal = waited.value().signal;
  return result;
}

}  // namespace platform
