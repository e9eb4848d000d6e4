// Locks that the failure report and the standard streams are written under
// (every write to a standard stream takes its lock, the run's report too),
// and how a write stops once an interrupt has been sent. Whoever holds more
// than one lock takes them in one order: the engine's report gate, the
// failure report's own lock (inside failure.cc), standard error, standard
// output.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

#include "platform/result.h"
#include "platform/std_stream.h"

namespace runner {

std::mutex& stdout_lock();
std::mutex& stderr_lock();

// Never returns: a thread that has seen an interrupt sent waits here,
// holding none of the stream locks, for the process to end by it.
[[noreturn]] void wait_for_the_end();

// The most one write to a standard stream hands the system at once.
inline constexpr std::size_t std_piece = 64 * 1024;

// A lock a thread holds around its writes to a standard stream (the
// stream's own, the failure report's, the engine's report gate) that an
// interrupt stopping one of those writes gives up, while this lives. Made
// and ended on the thread that holds `lock`, innermost last; a lock not
// held then is left as it is.
class GivenUpOnInterrupt {
 public:
  explicit GivenUpOnInterrupt(std::unique_lock<std::mutex>& lock);
  ~GivenUpOnInterrupt();
  GivenUpOnInterrupt(const GivenUpOnInterrupt&) = delete;
  GivenUpOnInterrupt& operator=(const GivenUpOnInterrupt&) = delete;

 private:
  friend platform::Status write_std_until_interrupted(platform::StdStream, std::string_view);
  std::unique_lock<std::mutex>& lock_;
  GivenUpOnInterrupt* outer_;
};

// Writes `bytes` to `stream`, for a caller that holds the stream's lock, in
// pieces of at most std_piece bytes. Before each piece it looks for an
// interrupt sent; once there is one it writes no more, gives up this
// thread's GivenUpOnInterrupt locks and waits for the end. So a large
// report (a document with every test's output) stops within one piece of
// the interrupt, not when the whole of it is out, and the end need not
// wait for its locks.
platform::Status write_std_until_interrupted(platform::StdStream stream, std::string_view bytes);

// Takes `lock` (the stream's) and writes as write_std_until_interrupted does.
platform::Status write_std_under(std::mutex& lock, platform::StdStream stream,
                                 std::string_view bytes);

}  // namespace runner
