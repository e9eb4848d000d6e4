#include "runner/core/stream_locks.h"

namespace runner {

std::mutex& stdout_lock() {
  static std::mutex mu;
  return mu;
}

std::mutex& stderr_lock() {
  static std::mutex mu;
  return mu;
}

}  // namespace runner
