// The calls that only Linux (with glibc) has, of every concern: pipes,
// pidfd, processors, thread ids and names, random bytes, stack addresses
// and their symbols. Everything else in the POSIX files is POSIX; a port to
// another POSIX system replaces this file, using the fallback that
// posix_internal.h notes at each declaration.
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/backtrace.h"
#include "platform/files.h"
#include "platform/posix_internal.h"
#include "platform/utf8.h"

namespace platform::posix {
namespace {

// Linux keeps 15 bytes of a thread name; cut there without splitting a
// UTF-8 sequence.
std::string os_thread_name(const std::string& name) {
  constexpr std::size_t limit = 15;
  if (name.size() <= limit) return name;
  // Whole characters only, as the decoder steps through them.
  std::size_t cut = 0;
  while (cut < name.size()) {
    const std::size_t step = next_utf8_char(std::string_view(name).substr(cut)).size;
    if (cut + step > limit) break;
    cut += step;
  }
  return name.substr(0, cut);
}

// backtrace_symbols gives "module(function+0xoff) [0xaddr]", and "[0xaddr]"
// alone for an address outside every module.
void split_symbol(const char* text, StackFrame& frame) {
  std::string s = text;
  if (s.starts_with('[')) return;
  auto open = s.find('(');
  if (open == std::string::npos) {
    frame.module = s.substr(0, s.find(' '));
    return;
  }
  frame.module = s.substr(0, open);
  auto close = s.find(')', open);
  std::string inner =
      s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  auto plus = inner.find('+');
  std::string name = inner.substr(0, plus);
  if (!name.empty()) {
    frame.function = demangle(name.c_str());
  } else if (plus != std::string::npos) {
    // "(+0x1234)": no symbol, but the offset in the module.
    frame.module_offset = std::strtoull(inner.c_str() + plus + 1, nullptr, 16);
  }
}

// A watcher started by run_process (watcher-posix.cc) takes over before
// anything of the program it was started from runs: before its static
// objects and main, in every program that links run_process, test
// programs included. glibc hands the arguments to such a function.
[[gnu::constructor(101)]] void start_as_watcher(int argc, char** argv, char**) {
  if (argc >= 1 && argv != nullptr && argv[0] != nullptr &&
      std::strcmp(argv[0], watcher_marker) == 0)
    watcher_main(argc, argv);
}

// Reads a whole small /proc file (at most 1 MiB) into `text`.
Status read_proc_file(const std::string& path, std::string& text) {
  const Fd fd(retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) return last_error("open", path);
  return read_to_end(fd.get(), text, std::size_t{1} << 20, path);
}

}  // namespace

Status become_subreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return last_error("prctl");
  return Status::success();
}

Result<std::vector<pid_t>> own_children() {
  Result<std::vector<std::string>> tasks = list_dir("/proc/self/task");
  if (!tasks) return std::move(tasks).error();
  std::vector<pid_t> children;
  for (const std::string& task : tasks.value()) {
    std::string text;
    const std::string path = "/proc/self/task/" + task + "/children";
    if (Status read = read_proc_file(path, text); !read) {
      // A thread that ended meanwhile handed its children on to another.
      if (read.error().os_code == ENOENT || read.error().os_code == ESRCH) continue;
      return std::move(read).error();
    }
    const char* p = text.c_str();
    while (*p != '\0') {
      char* end = nullptr;
      const long pid = std::strtol(p, &end, 10);
      if (end == p) break;
      children.push_back(static_cast<pid_t>(pid));
      p = end;
    }
  }
  return children;
}

std::string command_name(pid_t pid) {
  std::string name;
  if (!read_proc_file("/proc/" + std::to_string(pid) + "/comm", name)) return {};
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

void name_this_process(const char* name) { ::prctl(PR_SET_NAME, name, 0, 0, 0); }

int open_child_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

void drain_child_signal(int fd) {
  signalfd_siginfo info;
  while (::read(fd, &info, sizeof info) > 0) {
  }
}

const char* own_executable() { return "/proc/self/exe"; }

Status make_cloexec_pipe(int (&fds)[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return last_error("pipe2");
  return Status::success();
}

int open_exit_watch(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

unsigned affinity_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 0;
}

std::uint64_t os_thread_id() { return static_cast<std::uint64_t>(::gettid()); }

bool pending_for_process(int sig) {
  std::string status;
  if (!read_proc_file("/proc/self/status", status)) return false;
  // "ShdPnd:\t" and the mask in hexadecimal, bit sig - 1 for signal sig.
  const std::size_t at = status.find("\nShdPnd:");
  if (at == std::string::npos || sig < 1 || sig > 64) return false;
  const unsigned long long mask = std::strtoull(status.c_str() + at + 9, nullptr, 16);
  return (mask >> (sig - 1)) & 1u;
}

ssize_t kernel_random(void* out, std::size_t len) { return ::getrandom(out, len, 0); }

int open_beneath_kernel(int dir, const char* path, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // A rename elsewhere while ".." is resolved makes the kernel unsure (EAGAIN);
  // it asks for another try.
  for (int tries = 0; tries < 8; ++tries) {
    const long fd =
        retry_interrupted([&] { return ::syscall(SYS_openat2, dir, path, &how, sizeof how); });
    if (fd >= 0) return static_cast<int>(fd);
    // EPERM is how some container filters refuse a call they do not know;
    // openat2 itself never answers it for these flags.
    if (errno == EPERM) errno = ENOSYS;
    if (errno != EAGAIN) return -1;
  }
  errno = ENOSYS;
  return -1;
}

void name_this_thread(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), os_thread_name(name).c_str());
}

void run_thread_body(const std::function<void()>& body) {
  try {
    body();
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind
  } catch (...) {
    // The runner catches its own failures; anything escaping is a bug that
    // must not vanish with the thread.
    std::terminate();
  }
}

int stack_addresses(void** out, int max) { return ::backtrace(out, max); }

void describe_addresses(void* const* addresses, int count, StackFrame* frames) {
  if (count <= 0) return;
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(addresses, count), std::free);
  if (!symbols) return;
  for (int i = 0; i < count; ++i) split_symbol(symbols.get()[i], frames[i]);
}

bool mount_place(int dir_fd, const char* name, MountPlace& place) {
  struct statx stx {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  if (::statx(dir_fd, name, flags, STATX_TYPE | STATX_MNT_ID, &stx) != 0) return false;
  place = MountPlace{};
  if (stx.stx_mask & STATX_MNT_ID) {
    place.known = true;
    place.mount_id = stx.stx_mnt_id;
  }
  if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
    place.known = true;
    place.mount_root = (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  return true;
}

int chmod_no_follow(int dir_fd, const char* name, mode_t mode) {
#ifdef SYS_fchmodat2
  const long sys_fchmodat2 = SYS_fchmodat2;
#else
  const long sys_fchmodat2 = 452;  // the same number on every architecture
#endif
  if (::syscall(sys_fchmodat2, dir_fd, name, mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  // A filter of system calls may refuse one it does not know with EPERM.
  if (errno != ENOSYS && errno != EPERM) return -1;
  // Plain fchmodat follows a link; a descriptor of the entry itself does not.
  const int fd = ::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  int answer = -1;
  if (::fstat(fd, &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      errno = EOPNOTSUPP;
    } else {
      const std::string proc = "/proc/self/fd/" + std::to_string(fd);
      answer = ::chmod(proc.c_str(), mode);
    }
  }
  const int code = errno;
  ::close(fd);
  errno = code;
  return answer;
}

}  // namespace platform::posix
