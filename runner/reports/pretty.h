// The default report: one line per test, results sections and a summary.
#pragma once

#include <memory>
#include <optional>

#include "runner/core/options.h"
#include "runner/core/report.h"
#include "runner/core/term_writer.h"

namespace runner {

class PrettyReport : public Report {
 public:
  // `time_options` present: executed tests get their time annotation.
  // `multithreaded`: lines are written whole when a test ends.
  PrettyReport(std::unique_ptr<TermWriter> out, bool colour,
               std::optional<TimeOptions> time_options, bool multithreaded, bool show_output);

  Status test_discovered(const TestDescriptor& desc, std::string_view kind_word) override;
  Status discovery_finish(const ListCounts& counts) override;
  Status run_start(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  Status test_start(const TestDescriptor& desc) override;
  Status test_timeout(const TestDescriptor& desc, Duration period) override;
  Status test_result(const TestDescriptor& desc, const TestOutcome& outcome,
                     std::optional<Duration> exec_time, std::string_view captured,
                     const RunStats& stats) override;
  Result<bool> run_finish(const RunStats& stats) override;

 private:
  Status write_prefix(const TestDescriptor& desc);
  Status write_time(const TestDescriptor& desc, Duration exec_time);

  std::unique_ptr<TermWriter> out_;
  bool colour_;
  std::optional<TimeOptions> time_options_;
  bool multithreaded_;
  bool show_output_;
};

}  // namespace runner
