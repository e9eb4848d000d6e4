// The event interface every report format implements, and the run
// statistics the run driver keeps and the reports read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/core/descriptor.h"
#include "runner/core/outcome.h"
#include "runner/core/result.h"

namespace runner {

struct ListCounts {
  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
};

struct RunStats {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t measured = 0;
  std::size_t filtered_out = 0;
  Duration exec_time{0};  // the whole run, set after the last event
  // In completion order, with their captured output.
  std::vector<std::pair<const TestDescriptor*, std::string>> failures;
  std::vector<std::pair<const TestDescriptor*, std::string>> time_failures;
  std::vector<std::pair<const TestDescriptor*, std::string>>
      not_failures;  // passed, for show output
};

class Report {
 public:
  virtual ~Report() = default;
  // Listing. By default nothing is written: a format that lists through
  // another report (JUnit lists through the pretty one) leaves these alone.
  virtual Status discovery_start() { return {}; }
  virtual Status test_discovered(const TestDescriptor& /*desc*/, std::string_view /*kind_word*/) {
    return {};
  }
  virtual Status discovery_finish(const ListCounts& /*counts*/) { return {}; }
  // Run.
  virtual Status run_start(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) = 0;
  virtual Status test_start(const TestDescriptor& desc) = 0;
  // `desc` has been running for `period` and still is.
  virtual Status test_timeout(const TestDescriptor& desc, Duration period) = 0;
  virtual Status test_result(const TestDescriptor& desc, const TestOutcome& outcome,
                             std::optional<Duration> exec_time, std::string_view captured,
                             const RunStats& stats) = 0;
  // Returns whether the run succeeded (no test counted as failed).
  virtual Result<bool> run_finish(const RunStats& stats) = 0;
};

}  // namespace runner
