// Interrupts taken by a thread that waits for them, so what runs before the
// end is ordinary code rather than a signal handler.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "platform/posix_internal.h"

namespace platform {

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
  try {
    std::thread([set, before_end = std::move(before_end)] {
      int sig = 0;
      while (::sigwait(&set, &sig) != 0) {
      }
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
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return posix::os_error(e.code().value(), "pthread_create");
  }
  return Status::success();
}

}  // namespace platform
