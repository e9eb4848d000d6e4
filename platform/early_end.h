// Ending early: undoing what the process still owns (end_early), and the
// interrupts that end it once a last step has run.
// One part of the platform interface; platform.h includes them all.
#pragma once

#include <functional>

#include "platform/result.h"

namespace platform {

// Undoes, before the process ends early, what it started and still owns:
// ends every child of run_process that has not exited, with everything it
// started (on Linux its watcher ends them, see run_process, and then every
// other child of the process is ended too: the orphans that reached it; on
// Windows the child's job), and waits for each to stop, then removes every
// directory of create_temp_dir not yet removed. It waits for a child or
// directory being made at that moment. Threads still running are not
// stopped, but from then on run_process and create_temp_dir fail. Safe from
// any thread, never from a signal handler; a second call finds nothing left.
void end_early() noexcept;

// Routes the interrupts to a thread of their own: on POSIX every signal sent
// to the process whose default action ends it (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
// SIGPOLL, SIGPWR, SIGSTKFLT where the system has them, and the real-time
// signals SIGRTMIN..SIGRTMAX), except one the process was started with
// ignored, which stays ignored; on Windows Ctrl-C, Ctrl-Break and console
// close. The signals a fault raises on its own thread (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT) and SIGPIPE are left as they
// are, and so is the SIGXFSZ that the kernel sends one thread for a write
// past the file-size limit (the write fails instead). At the first interrupt
// `before_end` runs on that thread (never inside a signal handler) and the
// process then ends as the interrupt would have ended it (POSIX: the same
// signal re-raised with its default action, a core dump for SIGQUIT and the
// others whose default makes one, where the limits allow; Windows: the
// status Ctrl-C gives). Call once at process start, before any other thread
// exists: on POSIX the signals are blocked in the calling thread and so in
// every thread started later (children start with none blocked). An error
// (the thread cannot start) leaves the interrupts as they were.
Status watch_interrupts(std::function<void()> before_end);

// True once an interrupt watched by watch_interrupts has come, even while it
// still waits for the watch thread to take it: from the moment it is sent,
// so that a caller can stay silent before `before_end` has even begun.
// Always false without the watch. Safe from any thread.
bool interrupt_pending() noexcept;

}  // namespace platform
