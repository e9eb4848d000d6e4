// Between the run and the report: keeps the run statistics and the log file
// and passes each event on.
#pragma once

#include "runner/core/report.h"
#include "runner/engine/scheduler.h"

namespace runner::engine {

class RunDriver final : public EventSink {
 public:
  // `log` may be null (no log file).
  RunDriver(Report& report, platform::FileWriter* log) : report_(report), log_(log) {}

  Status filtered_out(std::size_t count) override;
  Status run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  Status test_start(const TestDescriptor& desc) override;
  Status test_timeout(const TestDescriptor& desc, Duration period) override;
  // Log line first, then the report (which sees the statistics as they were
  // before this test), then the statistics.
  Status test_result(CompletedTest record) override;

  RunStats& stats() { return stats_; }

 private:
  Report& report_;
  platform::FileWriter* log_;
  RunStats stats_;
};

}  // namespace runner::engine
