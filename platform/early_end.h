// Ending early: undoing what the process still owns (end_early).
// One part of the platform interface; platform.h includes them all.
#pragma once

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

}  // namespace platform
