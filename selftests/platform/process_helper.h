// Running the helper child of the process tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform_test {

// Wraps run_process for the tests: a run that ends the wrong way becomes a test failure, and the
// caller gets the expected half of the result to check.
inline const std::string helper = PLATFORM_CHILD_HELPER;

inline platform::Command helper_cmd(std::vector<std::string> args,
                                    std::vector<std::pair<std::string, std::string>> env = {}) {
  return platform::Command{helper, std::move(args), std::move(env)};
}

inline platform::ChildOutput run_ok(const platform::Command& cmd, std::string_view input = {}) {
  auto result = platform::run_process(cmd, input);
  if (!result) {
    const platform::ProcessError& e = result.error();
    // ADD_FAILURE does not leave the test, so the caller goes on with the empty output returned
    // below.
    ADD_FAILURE() << "run failed at stage " << static_cast<int>(e.stage) << ": "
                  << e.error.describe();
    return {};
  }
  return std::move(result).value();
}

inline platform::ProcessError run_err(const platform::Command& cmd, std::string_view input = {}) {
  auto result = platform::run_process(cmd, input);
  if (result) {
    // -1 stands for a child without an exit code, such as one ended by a signal.
    ADD_FAILURE() << "run succeeded with code " << result.value().code.value_or(-1);
    return {};
  }
  return std::move(result).error();
}

// The "args" helper's answer for these arguments.
inline std::string length_prefixed(const std::vector<std::string>& args) {
  std::string expected;
  // Sizes count bytes: {"a b", ""} gives "3:a b\n0:\n", so empty arguments and line feeds stay
  // unambiguous.
  for (const std::string& arg : args) expected += std::to_string(arg.size()) + ":" + arg + "\n";
  return expected;
}

}  // namespace platform_test
