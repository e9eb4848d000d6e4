/*
 * Takes the run's events one at a time under the report gate and keeps the counts and output lists
 * that the run's end is reported from. Only a finished test reaches the log file. An error from
 * the log or the report goes straight back to the caller.
 */
#include "runner/engine/run_driver.h"

#include "platform/interrupts.h"
#include "runner/capture/capture.h"
#include "runner/core/stream_locks.h"
#include "runner/engine/log_lines.h"

namespace runner::engine {

std::mutex& report_gate() {
  static std::mutex mu;
  return mu;
}

// lock_ is declared before given_up_, so the gate is already held when it is registered, and is
// unregistered before it is released.
ReportGate::ReportGate() : lock_(report_gate()), given_up_(lock_) {
  if (platform::interrupt_pending()) {
    // The end is on its way: it takes the gate for good, so let it have it
    // at once, and wait here for the process to end.
    lock_.unlock();
    wait_for_the_end();
  }
}

Status RunDriver::filtered_out(std::size_t count) {
  const ReportGate gate;
  stats_.filtered_out = count;
  return {};
}

Status RunDriver::run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  const ReportGate gate;
  stats_.total = count;
  return report_.run_start(count, shuffle_seed);
}

Status RunDriver::test_start(const TestDescriptor& desc) {
  const ReportGate gate;
  return report_.test_start(desc);
}

Status RunDriver::test_timeout(const TestDescriptor& desc, Duration period) {
  const ReportGate gate;
  return report_.test_timeout(desc, period);
}

Status RunDriver::test_result(CompletedTest record) {
  const ReportGate gate;
  const TestDescriptor& desc = *record.desc;
  if (log_) {
    if (Status s = log_->write(run_log_line(record.outcome, desc.name, record.exec_time)); !s)
      return s;
  }
  // The output is passed on here and moved into the statistics below, so this call must come
  // first. On an error the test is not counted.
  if (Status s =
          report_.test_result(desc, record.outcome, record.exec_time, record.stdout_bytes, stats_);
      !s) {
    return s;
  }
  using Kind = TestOutcome::Kind;
  switch (record.outcome.kind) {
    case Kind::ok:
      ++stats_.passed;
      stats_.not_failures.emplace_back(&desc, std::move(record.stdout_bytes));
      break;
    case Kind::failed:
      ++stats_.failed;
      stats_.failures.emplace_back(&desc, std::move(record.stdout_bytes));
      break;
    case Kind::failed_with_message: {
      ++stats_.failed;
      std::string output = std::move(record.stdout_bytes);
      // Output "abc\n" with message "x" is kept as "abc\nnote: x".
      output += "note: ";
      output += record.outcome.message;
      stats_.failures.emplace_back(&desc, std::move(output));
      break;
    }
    case Kind::ignored: ++stats_.ignored; break;
    case Kind::bench: ++stats_.measured; break;
    case Kind::time_limit:
      // The test itself passed: settle_outcome turns only an ok outcome into this one.
      ++stats_.failed;
      stats_.time_failures.emplace_back(&desc, std::move(record.stdout_bytes));
      break;
  }
  return {};
}

}  // namespace runner::engine
