// The result of one test, and the record a test thread sends back.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runner/core/descriptor.h"

namespace runner {

using Duration = std::chrono::nanoseconds;

struct TestOutcome {
  enum class Kind { ok, failed, failed_with_message, ignored, bench, time_limit };
  Kind kind = Kind::ok;
  std::string message;                  // failed_with_message only
  std::vector<Duration> bench_samples;  // bench only

  bool counts_as_failed() const {
    return kind == Kind::failed || kind == Kind::failed_with_message || kind == Kind::time_limit;
  }
};

struct CompletedTest {
  std::size_t number = 0;  // 0-based position among the selected entries
  const TestDescriptor* desc = nullptr;
  TestOutcome outcome;
  std::optional<Duration> exec_time;  // only when time options are present
  std::string stdout_bytes;           // captured output, empty when not captured
};

}  // namespace runner
