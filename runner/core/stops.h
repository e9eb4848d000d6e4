// How a command line or a run setting ends the runner before any test runs.
// Shared by the command line, which finds them, and the engine, which acts.
#pragma once

#include <string>

namespace runner {

// The caller writes "error: " + message + "\n" to standard error, status 101.
struct OptionError {
  std::string message;
};
// The caller stops the runner: the failure report for "main" with this
// message to standard error, status 101.
struct RunnerStop {
  std::string message;
};

}  // namespace runner
