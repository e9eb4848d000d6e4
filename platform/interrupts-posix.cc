// Interrupts taken by a thread that waits for them, so what runs before the
// end is ordinary code rather than a signal handler.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/interrupts.h"
#include "platform/posix_internal.h"

namespace platform {
namespace {

// The signals watched, set before the watch starts and never changed after.
sigset_t g_watched;
std::atomic<bool> g_watching{false};
// Set by the watch thread as soon as it has taken a signal.
std::atomic<bool> g_taken{false};

// Every signal that ends the process by default and that reaches it from
// outside. Not the ones a fault raises on the faulting thread (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT from abort): blocked,
// they would bypass the sanitizers' handlers and the default crash. Not
// SIGPIPE either: a write to a closed pipe is the writer's error to report.
std::vector<int> ending_signals() {
  std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
#ifdef SIGPOLL
  signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  // As the C library numbers them: it keeps the lowest for its own use.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
  return signals;
}

// SIGXFSZ is also what the kernel sends a thread that writes past the
// file-size limit, to that thread alone; blocked, it stays pending there and
// the write fails (EFBIG), which the writer reports. Only one sent to the
// whole process is an interrupt.
bool is_interrupt(int sig) { return sig != SIGXFSZ || posix::pending_for_process(sig); }

}  // namespace

bool interrupt_pending() noexcept {
  if (!g_watching.load(std::memory_order_acquire)) return false;
  if (g_taken.load(std::memory_order_acquire)) return true;
  // Blocked in every thread, a signal sent to the process stays pending
  // until the watch thread runs and takes it.
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (::sigismember(&g_watched, sig) == 1 && ::sigismember(&pending, sig) == 1 &&
        is_interrupt(sig))
      return true;
  }
  return false;
}

Status watch_interrupts(std::function<void()> before_end) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals()) {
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
      // to this thread: the process ends as it would have without us (with
      // a core dump for those whose default makes one, where allowed).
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
