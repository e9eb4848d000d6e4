// Interrupts taken by a thread that waits for them, so what runs before the
// end is ordinary code rather than a signal handler.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/early_end.h"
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

}  // namespace platform
