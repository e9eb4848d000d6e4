// Interrupts: the signals (POSIX) or console events (Windows) that end the
// process, watched on a thread of their own so that a last step runs first.
// One part of the platform interface; platform.h includes them all.
#pragma once

#include <functional>

#include "platform/result.h"

namespace platform {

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
