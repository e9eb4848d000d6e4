/*
 * Writes to the standard streams in pieces, so that an interrupt can stop a long write between two
 * of them. Each thread links the locks it has registered into a list, innermost first. A write
 * that finds an interrupt pending unlocks those still held and then sleeps for good.
 */
#include "runner/core/stream_locks.h"

#include <chrono>
#include <thread>

#include "platform/console.h"
#include "platform/interrupts.h"

namespace runner {

std::mutex& stdout_lock() {
  static std::mutex mu;
  return mu;
}

std::mutex& stderr_lock() {
  static std::mutex mu;
  return mu;
}

namespace {
// Trivially destructible, like all thread-local state of the runner.
thread_local GivenUpOnInterrupt* tl_given_up = nullptr;
}  // namespace

GivenUpOnInterrupt::GivenUpOnInterrupt(std::unique_lock<std::mutex>& lock)
    : lock_(lock), outer_(tl_given_up) {
  tl_given_up = this;
}

GivenUpOnInterrupt::~GivenUpOnInterrupt() { tl_given_up = outer_; }

void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

platform::Status write_std_until_interrupted(platform::StdStream stream, std::string_view bytes) {
  while (!bytes.empty()) {
    if (platform::interrupt_pending()) {
      for (GivenUpOnInterrupt* held = tl_given_up; held != nullptr; held = held->outer_) {
        if (held->lock_.owns_lock()) held->lock_.unlock();
      }
      wait_for_the_end();
    }
    // With 150000 bytes the pieces are 65536, 65536 and 18928.
    const std::string_view piece = bytes.substr(0, std_piece);
    if (platform::Status written = platform::write_std(stream, piece); !written) return written;
    bytes.remove_prefix(piece.size());
  }
  return {};
}

platform::Status write_std_under(std::mutex& lock, platform::StdStream stream,
                                 std::string_view bytes) {
  std::unique_lock<std::mutex> guard(lock);
  // Declared after the guard and so destroyed before it: the list never names a lock that is gone.
  const GivenUpOnInterrupt given_up(guard);
  return write_std_until_interrupted(stream, bytes);
}

}  // namespace runner
