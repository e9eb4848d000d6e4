// The one way our tests wait for something another process or thread does.
#pragma once

#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace selftest {

// Far beyond any start or end on a loaded machine, even under Wine.
inline constexpr std::chrono::seconds wait_bound{60};

// Looks at `done()` every few milliseconds until it holds, and says whether
// it did. The bound is never a measure of anything: it only makes a fault
// fail the caller instead of hanging it. `bound` is for a helper program
// whose own lifetime is the point.
template <class Done>
bool wait_until(Done done, std::chrono::seconds bound = wait_bound) {
  const auto give_up = platform::MonoClock::now() + bound;
  while (!done()) {
    if (platform::MonoClock::now() >= give_up) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace selftest
