// Feeds a report the events of a run the way the run driver does: the
// report sees each result before the statistics count it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runner/core/descriptor.h"
#include "runner/core/outcome.h"
#include "runner/core/report.h"

namespace runner::testing {

inline TestDescriptor integration_test(const char* name) {
  TestDescriptor d{name};
  d.source_path = "tests\\hook_chain.cpp";
  d.kind = TestKind::integration;
  return d;
}

// One test's result, as the script dictates it. The constructor is implicit, so {&full} alone is a
// passing step. The time comes before the message, so a step with a message has to pass
// std::nullopt if it has no time.
struct Step {
  Step(const TestDescriptor* d, TestOutcome::Kind k = TestOutcome::Kind::ok, std::string out = {},
       std::optional<Duration> time = std::nullopt, std::string msg = {})
      : desc(d), kind(k), captured(std::move(out)), exec_time(time), message(std::move(msg)) {}
  // Not owned; it has to outlive the script and the statistics built from it.
  const TestDescriptor* desc;
  TestOutcome::Kind kind;
  std::string captured;
  std::optional<Duration> exec_time;
  std::string message;  // failed_with_message
};

struct RunScript {
  RunScript(std::vector<Step> s = {}, std::size_t filtered = 0,
            std::optional<std::uint64_t> shuffle_seed = std::nullopt,
            Duration run_time = std::chrono::milliseconds(1234))
      : steps(std::move(s)), filtered_out(filtered), seed(shuffle_seed), elapsed(run_time) {}
  std::vector<Step> steps;  // in completion order
  std::size_t filtered_out;
  std::optional<std::uint64_t> seed;
  Duration elapsed;
};

// Sorts a result into the list its closing section is built from. Time limit failures raise the
// same failed counter but get a separate list, and ignored or measured tests leave only a number.
inline void count(RunStats& stats, const Step& step, const TestOutcome& outcome) {
  switch (step.kind) {
    case TestOutcome::Kind::ok:
      ++stats.passed;
      stats.not_failures.emplace_back(step.desc, step.captured);
      break;
    case TestOutcome::Kind::failed:
      ++stats.failed;
      stats.failures.emplace_back(step.desc, step.captured);
      break;
    case TestOutcome::Kind::failed_with_message:
      ++stats.failed;
      // The message is added to the output here: empty output with "expected a panic" is stored as
      // "note: expected a panic".
      stats.failures.emplace_back(step.desc, step.captured + "note: " + outcome.message);
      break;
    case TestOutcome::Kind::time_limit:
      ++stats.failed;
      stats.time_failures.emplace_back(step.desc, step.captured);
      break;
    case TestOutcome::Kind::ignored: ++stats.ignored; break;
    case TestOutcome::Kind::bench: ++stats.measured; break;
  }
}

// Runs every event; stops at the first error, which it returns.
inline Result<bool> drive(Report& report, const RunScript& run) {
  RunStats stats;
  // Filtered-out tests are not part of the total: three steps with 4 filtered out give 3.
  stats.total = run.steps.size();
  stats.filtered_out = run.filtered_out;
  if (Status s = report.run_start(run.steps.size(), run.seed); !s) return s.error();
  for (const Step& step : run.steps) {
    if (Status s = report.test_start(*step.desc); !s) return s.error();
    TestOutcome outcome;
    outcome.kind = step.kind;
    outcome.message = step.message;
    // For the third step these statistics cover only the first two.
    if (Status s = report.test_result(*step.desc, outcome, step.exec_time, step.captured, stats);
        !s)
      return s.error();
    count(stats, step, outcome);
  }
  // Set after the last step, so no test_result call sees the run time; only run_finish does.
  stats.exec_time = run.elapsed;
  return report.run_finish(stats);
}

}  // namespace runner::testing
