// Locks that the failure report and the standard streams are written under
// (every write to a standard stream takes its lock, the run's report too).
// Whoever holds more than one takes them in one order: the engine's report
// gate, the failure report's own lock (inside failure.cc), standard error,
// standard output.
#pragma once

#include <mutex>

namespace runner {

std::mutex& stdout_lock();
std::mutex& stderr_lock();

}  // namespace runner
