// A child left running, for the tests of what a run leaves behind; directory
// reads that fail, for the tests of listing; and the POSIX answers to the
// Windows-only queries.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/posix_internal.h"
#include "platform/testing.h"

// Puts a test in situations ordinary code avoids: children left behind, directory reads that fail
// on purpose, very deep trees, immutable files and a lost root identity. The calls turn system
// failures into a Status or Result, and the queries about another process take its pid and read
// /proc or ask the kernel. Starting goes through posix_spawn: start_detached and run_bare share
// one plain start, and only run_bare waits, while start_left adds attributes of its own. Some
// calls change the calling process for good, such as the directory filter and the drop from root,
// so they belong in a child started for that purpose.
extern char** environ;

namespace platform::testing {
namespace {

// Starts `program` with `args`, this process's environment and streams, and
// nothing else set; its pid.
Result<pid_t> spawn_plain(const std::string& program, const std::vector<std::string>& args) {
  // The program path goes first because argv[0] is by convention the program's own name: args
  // {"-c", "x"} give an argv of program, -c, x. A vector of char* owns no text, so `strings` has
  // to stay alive and unchanged until the spawn returns.
  std::vector<std::string> strings = {program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv = posix::pointers(strings);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, so `rc` is passed on rather
  // than read through last_error.
  if (int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
      rc != 0)
    return posix::os_error(rc, "posix_spawn", program);
  return pid;
}

}  // namespace

Status start_detached(const std::string& program, const std::vector<std::string>& args) {
  // The pid is dropped, so nothing here reaps the child. Once it ends it stays a zombie while this
  // process lives, unless something else waits for it; process_running counts such a zombie as
  // ended.
  Result<pid_t> started = spawn_plain(program, args);
  if (!started) return std::move(started).error();
  return Status::success();
}

Status start_left(const std::string& program, const std::vector<std::string>& args, Leaving how,
                  std::uint64_t group) {
  std::vector<std::string> strings = {program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv = posix::pointers(strings);
  // An environment array holding only its terminating null is an empty environment.
  char* no_environment[] = {nullptr};
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0)
    return posix::os_error(rc, "posix_spawnattr_init", program);
  // Carries the first failure past the attribute steps, so that the attributes are destroyed on
  // each path once they have been initialised.
  int rc = 0;
  if (how == Leaving::new_session) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // The group id takes effect only with the SETPGROUP flag, so both are set. An id of 0 makes a
  // new group numbered after the child's pid; join_group passes the caller's `group`, which must
  // exist in this session. For `stay` and `no_environment` no flag is set and the child stays in
  // this group.
  if (how == Leaving::new_group || how == Leaving::join_group) {
    rc = posix_spawnattr_setpgroup(&attr,
                                   how == Leaving::join_group ? static_cast<pid_t>(group) : 0);
    if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  if (rc == 0)
    rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(),
                       how == Leaving::no_environment ? no_environment : environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return posix::os_error(rc, "posix_spawn", program);
  return Status::success();
}

Result<int> run_bare(const std::string& program, const std::vector<std::string>& args) {
  Result<pid_t> started = spawn_plain(program, args);
  if (!started) return std::move(started).error();
  const pid_t pid = started.value();
  int status = 0;
  // A signal handled during the wait makes waitpid fail with EINTR; without the retry, that would
  // be reported as an error while the child still runs.
  if (posix::retry_interrupted([&] { return ::waitpid(pid, &status, 0); }) < 0)
    return last_error("waitpid", program);
  // The exit code is defined only for a normal exit. It lies between 0 and 255, so -1 cannot be
  // mistaken for one: exit(3) gives 3, a SIGKILL gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint64_t process_group() { return static_cast<std::uint64_t>(::getpgrp()); }

Result<std::uint64_t> parent_of(std::uint64_t pid) {
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  const Result<std::string> line = read_file(stat);
  if (!line) return line.error();
  // "pid (comm) state ppid ...": comm may hold anything, so after the last ')'.
  const std::size_t close = line.value().rfind(')');
  // In "42 (sh) S 1 42" the last ')' is at index 6, the state at 8 and the parent's pid at 10,
  // which is `close` + 4. The size must be at least `close` + 5 for that digit to exist.
  if (close == std::string::npos || line.value().size() < close + 5)
    return Error{ErrorKind::invalid_data, "read", stat, 0, "no parent"};
  // stoull stops at the blank after the parent's pid, so the rest of the line does not matter.
  return std::stoull(line.value().substr(close + 4));
}

Result<std::uint64_t> process_group_of(std::uint64_t pid) {
  // An id of 0 asks getpgid about the calling process itself.
  const pid_t group = ::getpgid(static_cast<pid_t>(pid));
  if (group < 0) return last_error("getpgid", std::to_string(pid));
  return static_cast<std::uint64_t>(group);
}

// SIGSTOP cannot be caught, blocked or ignored, so this works whatever handlers are set; raise
// returns after a SIGCONT.
void stop_self() { ::raise(SIGSTOP); }

// An ignored signal stays ignored across exec, so programs started from here afterwards ignore
// SIGTERM too, unless they change that themselves.
void ignore_terminate() { ::signal(SIGTERM, SIG_IGN); }

Status end_parent() {
  // Meant for a parent that is still alive: after its end getppid names the process that adopted
  // this one.
  if (::kill(::getppid(), SIGKILL) != 0) return last_error("kill");
  return Status::success();
}

Result<bool> process_running(std::uint64_t pid) {
  // "pid (comm) state ...": comm may hold blanks and parentheses, so the
  // state follows the last ')'.
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  const Result<std::string> line = read_file(stat);
  if (!line) {
    // A missing stat file means that no process has this id, which is an answer; another read
    // failure leaves the question open and is passed on.
    if (line.error().kind == ErrorKind::not_found) return false;
    return line.error();
  }
  const std::string& text = line.value();
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || text.size() < close + 3)
    return Error{ErrorKind::invalid_data, "read", stat, 0, "no process state"};
  const char state = text[close + 2];
  // Z has exited and awaits its parent's wait, X is dead. A stopped process (T) still counts as
  // running.
  return state != 'Z' && state != 'X';
}

std::uint32_t error_mode() { return 0; }

Result<std::uint32_t> own_job_limit_flags() {
  return Error{ErrorKind::other, "own_job_limit_flags", {}, 0, "POSIX has no job objects"};
}

Status write_nothing_to_stdout() {
  if (::write(STDOUT_FILENO, "", 0) < 0) return last_error("write");
  return Status::success();
}

bool under_wine() { return false; }

}  // namespace platform::testing

// Linux-only: failing directory reads takes a seccomp filter; elsewhere the
// call fails with ENOSYS.
#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#endif

namespace platform::testing {

// The filter loads the system call number and compares it: on a match it falls through to the EIO
// return, otherwise it skips one instruction to the allow. It binds the calling thread and
// whatever that thread starts later, across fork and exec, so call it before other threads exist.
Status fail_directory_reads() {
#if defined(__linux__) && defined(SYS_getdents64)
  // getdents64 answers EIO; every other call is let through.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getdents64, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Has to come before the filter: without it the kernel refuses a filter from a process that
  // lacks CAP_SYS_ADMIN. It stays set, also for children.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return last_error("prctl(PR_SET_NO_NEW_PRIVS)");
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return last_error("prctl(PR_SET_SECCOMP)");
  return Status::success();
#else
  return posix::os_error(ENOSYS, "fail_directory_reads");
#endif
}

Status make_symlink(const std::string& link, const std::string& target) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return last_error("symlink", link);
  return Status::success();
}

void remove_tree_with_links(const std::string& path) { remove_dir_all(path); }

// The kernel keeps a maximum over the children, not a sum, and a child that nobody waited for is
// missing from it. A ru_maxrss of 2048 gives 2097152 bytes.
Result<std::uint64_t> children_peak_memory() {
  struct rusage usage;
  if (::getrusage(RUSAGE_CHILDREN, &usage) != 0) return last_error("getrusage");
  // Linux counts ru_maxrss in KiB.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

Status look_beneath_by_hand(bool by_hand) {
  posix::walk_beneath_by_hand(by_hand);
  return Status::success();
}

}  // namespace platform::testing

#ifdef __linux__
#include <linux/fs.h>
#endif

namespace platform::testing {

// Each folder is made relative to the descriptor of the one above, so no path grows towards
// PATH_MAX. With `levels` 0 the root is only opened and the answer is 0.
Result<std::size_t> make_deep_tree(const std::string& root, std::size_t levels) {
  posix::Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return last_error("open", root);
  std::size_t made = 0;
  for (; made < levels; ++made) {
    if (::mkdirat(dir.get(), "d", 0700) != 0) {
      if (made > 0) return made;  // as deep as the system lets it go
      return last_error("mkdirat", root);
    }
    // openat runs before reset takes its result, so the parent's descriptor is still open while
    // the child is looked up.
    dir.reset(::openat(dir.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return made + 1;  // made, and no deeper
  }
  return made;
}

Status make_fifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) return last_error("mkfifo", path);
  return Status::success();
}

Status make_socket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Checked before a socket exists. A path that fills sun_path is refused as well, so the zeroed
  // structure leaves a NUL after the copied name.
  if (path.size() >= sizeof addr.sun_path) return posix::os_error(ENAMETOOLONG, "bind", path);
  path.copy(addr.sun_path, path.size());
  posix::Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) return last_error("socket");
  // bind creates the name in the file system. The descriptor closes on return but the name stays,
  // with nothing listening behind it.
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return last_error("bind", path);
  return Status::success();
}

Status set_immutable(const std::string& path, bool immutable) {
#if defined(__linux__) && defined(FS_IOC_SETFLAGS)
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOFOLLOW makes a
  // symbolic link fail instead of changing its target.
  posix::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return last_error("open", path);
  int flags = 0;
  if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return last_error("FS_IOC_GETFLAGS", path);
  // SETFLAGS replaces the whole set, so the current flags are read first and only the immutable
  // bit changes.
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0) return last_error("FS_IOC_SETFLAGS", path);
  return Status::success();
#else
  (void)immutable;
  return posix::os_error(ENOSYS, "FS_IOC_SETFLAGS", path);
#endif
}

Status limit_open_files(std::uint64_t max) {
  rlimit limit{};
  // Lowering the hard limit too keeps an unprivileged process from raising it again. Descriptors
  // already open stay open.
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(max);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return last_error("setrlimit");
  return Status::success();
}

Status drop_root() {
  if (::geteuid() != 0) return Status::success();
  constexpr uid_t nobody = 65534;
  // The order matters: once the user id is dropped, the process may no longer change its groups.
  // setuid comes last and, called as root, replaces the real, effective and saved ids, so there is
  // no way back. After an error some of the steps may already have taken effect.
  if (::setgroups(0, nullptr) != 0) return last_error("setgroups");
  if (::setgid(nobody) != 0) return last_error("setgid");
  if (::setuid(nobody) != 0) return last_error("setuid");
  return Status::success();
}

}  // namespace platform::testing
