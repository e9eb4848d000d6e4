/*
 * Passes the events of a run on to the report and gathers counts and kept output in stats_, which
 * the report reads too. A finished test goes first to the log, then to the report, and only then
 * into the counters. The first failed write is returned at once and skips the steps after it, so
 * such a result is not counted. Listing works the same way with counts of its own.
 */
#include "runner/engine/console.h"

#include "runner/engine/log_lines.h"
#include "runner/engine/selection.h"

namespace runner::engine {

Status ConsoleDriver::filtered_out(std::size_t count) {
  stats_.filtered_out = count;
  return {};
}

Status ConsoleDriver::run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  // Set before the report is told, so the total is in place for every later event.
  stats_.total = count;
  return report_.run_start(count, shuffle_seed);
}

Status ConsoleDriver::test_start(const TestDescriptor& desc) { return report_.test_start(desc); }

Status ConsoleDriver::test_timeout(const TestDescriptor& desc, Duration period) {
  return report_.test_timeout(desc, period);
}

Status ConsoleDriver::test_result(CompletedTest record) {
  // Refers to the descriptor itself, not into the record, so the pointers kept in stats_ need the
  // descriptors to outlive this driver.
  const TestDescriptor& desc = *record.desc;
  if (log_) {
    if (Status s = log_->write(run_log_line(record.outcome, desc.name, record.exec_time)); !s) return s;
  }
  // The report sees the counts without this result: on the fourth pass, passed is still 3. It also
  // views stdout_bytes, which therefore must not be moved out until this call is over.
  if (Status s = report_.test_result(desc, record.outcome, record.exec_time, record.stdout_bytes, stats_);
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
      // Follows the captured bytes directly: "a\n" with message "x" is kept as "a\nnote: x".
      output += "note: ";
      output += record.outcome.message;
      stats_.failures.emplace_back(&desc, std::move(output));
      break;
    }
    case Kind::ignored:
      ++stats_.ignored;
      break;
    case Kind::bench:
      ++stats_.measured;
      break;
    case Kind::time_limit:
      ++stats_.failed;
      // Counted in failed but kept apart from failures, so failed equals the sizes of both lists
      // together.
      stats_.time_failures.emplace_back(&desc, std::move(record.stdout_bytes));
      break;
  }
  return {};
}

Status list_tests(const RunOptions& opts, const std::vector<TestDescriptor>& registry,
                  Report& report, platform::FileWriter* log) {
  if (Status s = report.discovery_start(); !s) return s;
  ListCounts counts;
  const std::vector<TestDescriptor> selected = select_tests(opts, registry);
  for (const TestDescriptor& desc : selected) {
    const bool bench = desc.is_benchmark();
    const std::string_view kind_word = bench ? "benchmark" : "test";
    ++(bench ? counts.benchmarks : counts.tests);
    if (desc.ignore) ++counts.ignored;
    if (Status s = report.test_discovered(desc, kind_word); !s) return s;
    if (log) {
      if (Status s = log->write(list_log_line(kind_word, desc.name)); !s) return s;
    }
  }
  return report.discovery_finish(counts);
}

}  // namespace runner::engine
