// Running the helper child of the process tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"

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

// The processes a run's child left, by the files they named themselves by
// in `ready` ("linger" mode), each with whether it still runs now. A run
// has ended them all before it returns, so nothing is waited for here; one
// that cannot be looked at counts as running.
struct Lingering {
  std::string pid;
  bool running;
};
inline std::vector<Lingering> lingering(const std::string& ready) {
  std::vector<Lingering> found;
  const std::vector<std::string> names = platform::list_dir(ready).value();
  for (const std::string& name : names) {
    const platform::Result<bool> runs = platform::testing::process_running(std::stoull(name));
    found.push_back({name, !runs.ok() || runs.value()});
  }
  return found;
}

// Whether `outlived` names the process `pid` by the helper's command name
// (the 15 bytes Linux keeps of "platform_child_helper").
inline bool names(const platform::Outlived& outlived, const std::string& pid) {
  for (const platform::OutlivedProcess& p : outlived.named) {
    if (std::to_string(p.pid) == pid) return p.name == "platform_child_";
  }
  return false;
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
