// What the portable and the OS files of processes share; not part of the
// platform interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/process.h"
#include "platform/result.h"

namespace platform {

namespace detail {

// The OS takes the program, each argument and each variable as a
// NUL-ended string, so a NUL byte in one would silently cut it short (and
// on Windows, in a variable, start another variable). Such a command is
// refused: the error names the call not made (`call`), the program, and
// which argument or variable holds the NUL.
std::optional<Error> nul_in_command(const Command& cmd, const char* call);

// The failures of a run ended at one of its limits. `read` counts the bytes
// read of the stream that passed its bound, the refused read included.
inline ProcessError output_limit_error(StdStream stream, std::size_t max,
                                       const std::string& program, std::uint64_t read) {
  ProcessError failed{
      ProcessStage::output_limit,
      Error{ErrorKind::other, "read", program, 0,
            std::string(stream == StdStream::out ? "standard output" : "standard error") +
                " passed its bound of " + std::to_string(max) + " bytes"},
      stream};
  failed.read[stream == StdStream::out ? 0 : 1] = read;
  return failed;
}
inline ProcessError time_limit_error(const std::string& program) {
  return ProcessError{ProcessStage::time_limit,
                      Error{ErrorKind::other, "wait", program, 0, "still running at its deadline"},
                      std::nullopt};
}

// Hands what a failed run read to its failure, counting what is kept where
// no count was taken yet. The code and signal are dropped: a failed run has
// none to report.
inline void keep_partial(ProcessError& failed, ChildOutput&& read) {
  const std::string* const kept[2] = {&read.out, &read.err};
  for (int i = 0; i < 2; ++i) {
    if (failed.read[i] < kept[i]->size()) failed.read[i] = kept[i]->size();
  }
  failed.partial = std::move(read);
  failed.partial.code.reset();
  failed.partial.signal.reset();
}
}  // namespace detail

}  // namespace platform
