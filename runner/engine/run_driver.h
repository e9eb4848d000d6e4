// Between the run and the report: keeps the run statistics and the log file
// and passes each event on.
#pragma once

#include <mutex>

#include "runner/core/report.h"
#include "runner/core/stream_locks.h"
#include "runner/engine/scheduler.h"

namespace runner::engine {

// Held while one event goes to the log file and the report, and while the
// report writes the run's end: an early end takes it for good, so that no
// event follows once the end has begun (not even the failure of a test whose
// tool the end itself stopped). Taken before the failure report's lock and
// the standard streams' locks.
std::mutex& report_gate();
// The report gate, held for one event. Once an interrupt has been sent
// (even before the end has begun to take the gate) making one never
// returns: the event is not reported, and the process ends by the
// interrupt. An interrupt that stops the event's writes midway gives the
// gate up, so the end has it at once.
class ReportGate {
 public:
  ReportGate();
  ReportGate(const ReportGate&) = delete;
  ReportGate& operator=(const ReportGate&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
  GivenUpOnInterrupt given_up_;
};

// Every event passes the report gate.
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
