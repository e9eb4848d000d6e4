// Helpers shared by the POSIX files of the platform layer; not part of the
// platform interface.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/backtrace.h"
#include "platform/result.h"
#include "platform/unique_handle.h"

namespace platform::posix {

// The size of one read from a file or pipe. Read buffers live on the heap,
// never on the stack: test threads may run with small stacks.
inline constexpr std::size_t read_chunk = 64 * 1024;

// ---- errors-posix.cc

// An Error for an errno value, with the system's text.
Error os_error(int code, std::string call, std::string path = {});

// ---- io-posix.cc

// Runs `call` (a system call answering -1 and errno) again for as long as
// it fails with EINTR; its last answer, errno still set.
template <class Call>
auto retry_interrupted(Call call) {
  auto answer = call();
  while (answer == -1 && errno == EINTR) answer = call();
  return answer;
}

// A descriptor, -1 when there is none.
struct FdTraits {
  using Value = int;
  static constexpr int empty() noexcept { return -1; }
  static constexpr bool is_open(int fd) noexcept { return fd >= 0; }
  static bool close(int fd) noexcept;  // close(2); errno says why it failed
};
using Fd = UniqueHandle<FdTraits>;

// Appends what `fd` holds to `sink` until its end, or until `sink` holds
// `limit` bytes; interrupted reads are retried, and a descriptor that would
// block is an error (it has not ended). Errors name `path`.
Status read_to_end(int fd, std::string& sink, std::size_t limit, const std::string& path);

// Writes every byte to `fd`, retrying interrupted and partial writes; a
// write that accepts no byte is write_zero. Where the process ignores
// SIGPIPE (init_process) or `fd` is a file, as for the log writer, which
// writes often.
Status write_all(int fd, std::string_view bytes, const char* call, const std::string& path = {});

// write_all for a descriptor that may be a pipe: a write to a closed pipe
// fails with broken_pipe and never raises SIGPIPE, whether or not the
// process ignores it.
Status write_all_no_sigpipe(int fd, std::string_view bytes, const char* call,
                            const std::string& path = {});

// One write of as much of `bytes` as `fd` takes now, for a non-blocking
// descriptor: the number of bytes written, 0 when it would block (or when
// `bytes` is empty). Interrupted writes are retried; a closed pipe is
// broken_pipe, never a signal, as with write_all_no_sigpipe.
Result<std::size_t> write_some(int fd, std::string_view bytes, const char* call,
                               const std::string& path = {});

// From now on the calls that look below a root walk the path themselves, as
// where the kernel cannot (`by_hand` true), or ask the kernel again; for the
// tests of both ways.
void walk_beneath_by_hand(bool by_hand);

// ---- starting programs (process-posix.cc, testing-posix.cc)

// The argv or envp that posix_spawn takes for `strings`: a pointer to each,
// then a null; valid while `strings` is left as it is.
inline std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> ptrs;
  ptrs.reserve(strings.size() + 1);
  for (std::string& s : strings) ptrs.push_back(s.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

// How every child of a run starts (its watcher, and the tool the watcher
// starts): SIGPIPE at its default and nothing blocked, whatever this process
// did to them for itself, and a process group of its own. posix_spawn's code:
// 0 when every attribute is set.
inline int set_child_start(posix_spawnattr_t& attr) {
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  int rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &empty);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
  if (rc == 0)
    rc = posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  return rc;
}

// ---- watcher-posix.cc

// The watcher of one run (run_process): a program of its own, single
// threaded, between this process and the tool. It is this very program
// started again with `watcher_marker` as its argv[0], the tool's program
// and arguments after it, the tool's three streams as its own and its
// control socket as descriptor `watcher_control_fd`; it never returns.
inline constexpr char watcher_marker[] = "hookrun-watcher";
inline constexpr int watcher_control_fd = 3;
[[noreturn]] void watcher_main(int argc, char** argv);

// ---------------------------------------------------------------- Linux-only
// Defined in linux.cc, the one file a port to another POSIX system
// replaces. Each call notes in one line what such a port would write.

// A pipe whose two ends are close-on-exec from creation (pipe2); errors name
// "pipe2". POSIX fallback: pipe(), then fcntl(FD_CLOEXEC) on each end while
// no child can be started (a lock shared with the start of children).
Status make_cloexec_pipe(int (&fds)[2]);

// A close-on-exec descriptor that becomes readable once child `pid` has
// exited (pidfd_open), or -1 when the kernel has none. POSIX fallback: -1.
int open_exit_watch(pid_t pid);

// Makes this process the reaper of every orphan among its descendants
// (PR_SET_CHILD_SUBREAPER), so none escapes to init. POSIX fallback: an
// error (ENOSYS); orphans then go to init.
Status become_subreaper();

// The ids of this process's children, those of every thread
// (/proc/self/task/*/children). POSIX fallback: an error (ENOSYS).
Result<std::vector<pid_t>> own_children();

// The command name of process `pid` (/proc/<pid>/comm, at most 15 bytes,
// without its line feed); empty when it cannot be read. POSIX fallback: the
// empty name.
std::string command_name(pid_t pid);

// The name the kernel shows for this process (PR_SET_NAME). POSIX fallback:
// nothing.
void name_this_process(const char* name);

// A descriptor, close-on-exec, that becomes readable while a SIGCHLD is
// pending (signalfd), SIGCHLD then blocked in the calling thread; -1 with
// errno on failure. POSIX fallback: a self-pipe written by a SIGCHLD handler.
int open_child_signal();
// Takes what open_child_signal's descriptor holds, so it waits again.
void drain_child_signal(int fd);

// The path that starts this very program again (/proc/self/exe), whatever
// became of the file it was started from; never null. run_process starts
// every watcher from it, so a system without it needs another way to find
// this program.
const char* own_executable();

// The processors this process may run on (sched_getaffinity), 0 if unknown.
// POSIX fallback: 0, so the caller counts the online ones (sysconf).
unsigned affinity_processors();

// Whether signal `sig` waits in the pending set of the whole process, not
// only in one thread's (the shared set of /proc/self/status); false when it
// cannot be read. POSIX fallback: false.
bool pending_for_process(int sig);

// The kernel's id of the calling thread (gettid). POSIX fallback: a number
// drawn from a process-wide counter on a thread's first call, kept per thread.
std::uint64_t os_thread_id();

// One draw of up to `len` random bytes (getrandom): the count, or -1 with
// errno set. POSIX fallback: -1 with errno ENOSYS, so the caller reads
// /dev/urandom.
ssize_t kernel_random(void* out, std::size_t len);

// Opens `path` relative to the directory `dir` with `flags` as openat does,
// but resolving it only below `dir` (openat2 with RESOLVE_BENEATH, and
// RESOLVE_NO_MAGICLINKS): a link or ".." that leads out fails with EXDEV.
// -1 with errno ENOSYS where the kernel has no openat2 (before Linux 5.6) or
// a filter refuses it. POSIX fallback: -1 with errno ENOSYS, so the caller
// walks the path itself.
int open_beneath_kernel(int dir, const char* path, int flags);

// Gives the calling thread `name` as its OS name, cut to the 15 bytes Linux
// keeps without splitting a UTF-8 sequence (pthread_setname_np). POSIX
// fallback: nothing (POSIX threads have no names).
void name_this_thread(const std::string& name);

// Runs a thread's body: an exception escaping it ends the process, but
// glibc's thread cancellation (abi::__forced_unwind) unwinds on. POSIX
// fallback: the same without the cancellation clause.
void run_thread_body(const std::function<void()>& body);

// Up to `max` return addresses of the calling thread's stack, innermost first
// (glibc's backtrace); their count. This call's own frame may be among them
// or not, so callers find their place by address. POSIX fallback: 0.
int stack_addresses(void** out, int max);

// Fills the module, offset and demangled function of each of the `count`
// frames from the matching address (glibc's backtrace_symbols); a frame it
// cannot tell stays as it is. POSIX fallback: dladdr() on each address.
void describe_addresses(void* const* addresses, int count, StackFrame* frames);

// ---- tree walks (Linux-only, in linux.cc)

// Where the folder `name` in `dir_fd` lies (name "" for `dir_fd` itself),
// never following a link: its mount's id, and whether it is the root of a
// mount (statx: STATX_MNT_ID, STATX_ATTR_MOUNT_ROOT), which a bind mount from
// the same file system shows where st_dev does not. False with errno set
// when it cannot be looked at; `known` false when the kernel tells neither.
// POSIX fallback: known false, so the caller compares st_dev alone.
struct MountPlace {
  bool known = false;
  std::uint64_t mount_id = 0;
  bool mount_root = false;
};
bool mount_place(int dir_fd, const char* name, MountPlace& place);

// Sets the mode of the entry `name` in `dir_fd` without following a link
// (fchmodat2 with AT_SYMLINK_NOFOLLOW; where the kernel lacks it, an
// O_PATH | O_NOFOLLOW descriptor changed through /proc/self/fd). 0, or -1
// with errno set. POSIX fallback: fchmodat with AT_SYMLINK_NOFOLLOW.
int chmod_no_follow(int dir_fd, const char* name, mode_t mode);

}  // namespace platform::posix
