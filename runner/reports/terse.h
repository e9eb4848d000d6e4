// One mark per passing or ignored test, a line per failure, then the same
// closing sections as the pretty report.
#pragma once

#include <cstddef>
#include <memory>

#include "runner/core/report.h"
#include "runner/core/term_writer.h"

namespace runner {

class TerseReport : public Report {
 public:
  // The marks are the same with one thread or many, so `multithreaded` is
  // taken only to match the other reports.
  TerseReport(std::unique_ptr<TermWriter> out, bool colour, bool multithreaded, bool show_output);

  Status test_discovered(const TestDescriptor& desc, std::string_view kind_word) override;
  Status run_start(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  Status test_start(const TestDescriptor& desc) override;
  Status test_timeout(const TestDescriptor& desc, Duration period) override;
  Status test_result(const TestDescriptor& desc, const TestOutcome& outcome,
                     std::optional<Duration> exec_time, std::string_view captured,
                     const RunStats& stats) override;
  Result<bool> run_finish(const RunStats& stats) override;

 private:
  Status write_short(std::uint8_t colour_index, bool coloured, std::string_view mark);
  Status write_progress();

  std::unique_ptr<TermWriter> out_;
  bool colour_;
  bool show_output_;
  std::size_t result_count_ = 0;
  std::size_t column_ = 0;
  std::size_t total_ = 0;
};

}  // namespace runner
