// Interrupts taken by a thread that waits for them, so what runs before the
// end is ordinary code rather than a signal handler; and stack backtraces.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/posix_internal.h"

namespace platform {
namespace {

// The signals watched, set before the watch starts and never changed after.
sigset_t g_watched;
std::atomic<bool> g_watching{false};
// Set by the watch thread as soon as it has taken a signal.
std::atomic<bool> g_taken{false};

}  // namespace

bool interrupt_pending() noexcept {
  if (!g_watching.load(std::memory_order_acquire)) return false;
  if (g_taken.load(std::memory_order_acquire)) return true;
  // Blocked in every thread, a signal sent to the process stays pending
  // until the watch thread runs and takes it.
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    if (::sigismember(&g_watched, sig) == 1 && ::sigismember(&pending, sig) == 1) return true;
  }
  return false;
}

Status watch_interrupts(std::function<void()> before_end) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // One the process was started with ignored stays ignored: a blocked
    // signal would be kept pending and waited for even so.
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  sigset_t previous;
  if (int rc = ::pthread_sigmask(SIG_BLOCK, &set, &previous); rc != 0)
    return posix::os_error(rc, "pthread_sigmask");
  g_watched = set;
  g_watching.store(true, std::memory_order_release);
  try {
    std::thread([set, before_end = std::move(before_end)] {
      int sig = 0;
      while (::sigwait(&set, &sig) != 0) {
      }
      g_taken.store(true, std::memory_order_release);
      if (before_end) before_end();
      // The same signal again, now with its default action and deliverable
      // to this thread: the process ends as it would have without us.
      ::signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      ::raise(sig);
      ::_exit(128 + sig);
    }).detach();
  } catch (const std::system_error& e) {
    g_watching.store(false, std::memory_order_release);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return posix::os_error(e.code().value(), "pthread_create");
  }
  return Status::success();
}

StackFrame frame_at(std::uintptr_t address) {
  StackFrame frame;
  frame.address = address;
  if (address == 0) return frame;
  // Only looked up among the modules, never followed.
  void* one[] = {reinterpret_cast<void*>(address)};  // NOLINT(performance-no-int-to-ptr)
  posix::describe_addresses(one, 1, &frame);
  return frame;
}

std::vector<StackFrame> capture_backtrace(std::size_t skip) {
  constexpr int max_frames = 128;
  void* addresses[max_frames];
  int n = posix::stack_addresses(addresses, max_frames);
  // The caller's frame is the one that returns where this call returns to:
  // found by its address, because a tool that wraps backtrace() (a
  // sanitizer's interceptor) puts frames of its own in front of ours.
  void* const caller = __builtin_return_address(0);
  int first = 1;
  for (int i = 0; i < n; ++i) {
    if (addresses[i] == caller) {
      first = i;
      break;
    }
  }
  std::vector<StackFrame> frames;
  for (int i = first + static_cast<int>(skip); i < n && addresses[i]; ++i) {
    StackFrame frame;
    frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    frames.push_back(std::move(frame));
  }
  if (!frames.empty())
    posix::describe_addresses(addresses + first + skip, static_cast<int>(frames.size()),
                              frames.data());
  return frames;
}

}  // namespace platform
