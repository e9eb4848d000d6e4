// How a command line or a run setting ends the runner before any test runs.
// Shared by the command line, which finds them, and the engine, which acts.
#pragma once

#include <string>
#include <string_view>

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

// The message of a step that had to succeed but returned an error: fixed
// words, ": " and the error's description. A stop for an argument that is
// not valid Unicode says it, and so does a test's failed step.
inline std::string generic_failure(std::string_view description) {
  return "an operation that must succeed returned an error: " + std::string(description);
}

}  // namespace runner
