// Starting a thread in a test: a failure to start fails the test and gives
// a thread that is not joinable.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform.h"

namespace platform_test {

inline platform::Thread spawn(const std::string& name, std::function<void()> body,
                              std::size_t stack = 0) {
  auto t = platform::spawn_thread(name, stack, std::move(body));
  if (!t) {
    ADD_FAILURE() << t.error().describe();
    return {};
  }
  return std::move(t).value();
}

}  // namespace platform_test
