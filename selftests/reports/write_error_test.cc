// Every failed write or flush ends the report operation with that error, and
// the report writes nothing more once it has failed.
#include <gtest/gtest.h>

#include <functional>

#include "run_driver.h"
#include "runner/reports/pretty.h"
#include "runner/reports/terse.h"
#include "selftests/reports/fake_writer.h"

namespace runner::testing {
namespace {

using std::chrono::milliseconds;
using Kind = TestOutcome::Kind;

// full_run and listing pass pointers to these descriptors, so they live at namespace scope and
// outlast each scenario.
const TestDescriptor first = integration_test("first_case");
const TestDescriptor second = integration_test("second_case");
const TestDescriptor third = integration_test("third_case");

// Exercises every piece a report can write: header, marks, failures, times,
// all three sections and the summary.
Result<bool> full_run(Report& report) {
  // The first descriptor appears twice, once as ok and once as ignored, so three descriptors give
  // four results.
  RunScript run{{{&first, Kind::ok, "out\n", milliseconds(700)},
                 {&second, Kind::failed, "report\n", milliseconds(20)},
                 {&third, Kind::time_limit, "slow\n", milliseconds(1500)},
                 {&first, Kind::ignored}},
                1,
                42};
  return drive(report, run);
}

// Calls the discovery steps directly and returns at the first error, so no later step is called on
// a report that has failed.
Result<bool> listing(Report& report) {
  if (Status s = report.discovery_start(); !s) return s.error();
  for (const TestDescriptor* d : {&first, &second}) {
    if (Status s = report.test_discovered(*d, "test"); !s) return s.error();
  }
  // The 2 matches the number of descriptors announced in the loop.
  if (Status s = report.discovery_finish({2, 0, 0}); !s) return s.error();
  return true;
}

using Factory = std::function<std::unique_ptr<Report>(std::unique_ptr<TermWriter>)>;

// A factory rather than a finished report, because a report takes over its writer and each run
// needs a new pair.
struct Case {
  const char* label;
  Factory make;
  Result<bool> (*scenario)(Report&);
};

std::unique_ptr<Report> pretty_one_thread(std::unique_ptr<TermWriter> out) {
  TimeOptions time;
  time.error_on_excess = true;
  return std::make_unique<PrettyReport>(std::move(out), true, time, false, true);
}
std::unique_ptr<Report> pretty_threads(std::unique_ptr<TermWriter> out) {
  return std::make_unique<PrettyReport>(std::move(out), false, TimeOptions{}, true, true);
}
std::unique_ptr<Report> terse(std::unique_ptr<TermWriter> out) {
  return std::make_unique<TerseReport>(std::move(out), true, false, true);
}

// A clean run counts the writes and flushes of a scenario, then the scenario is repeated once per
// count with that one call set to fail. With 5 clean writes, n goes from 1 to 5 and the write loop
// makes 5 runs.
TEST(ReportWriteErrors, EveryFailedWriteOrFlushEndsTheOperation) {
  const Case cases[] = {
      {"pretty, one thread", pretty_one_thread, full_run},
      {"pretty, several threads", pretty_threads, full_run},
      {"terse", terse, full_run},
      {"pretty listing", pretty_one_thread, listing},
      {"terse listing", terse, listing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto clean = std::make_shared<Recording>();
    {
      // The inner scope destroys this report before its counts are read.
      auto report = c.make(std::make_unique<FakeWriter>(*clean));
      ASSERT_TRUE(c.scenario(*report).ok());
    }
    // With no writes counted, the loop below would run zero times and prove nothing.
    ASSERT_GT(clean->write_calls, 0u);
    for (std::size_t n = 1; n <= clean->write_calls; ++n) {
      // A new recording and report for each n keep one failure from carrying over into the next
      // run.
      auto rec = std::make_shared<Recording>();
      rec->fail_at_write = n;
      auto report = c.make(std::make_unique<FakeWriter>(*rec));
      auto result = c.scenario(*report);
      // Fatal, because the next line reads error(), which needs a failed result.
      ASSERT_FALSE(result.ok()) << "write " << n;
      EXPECT_EQ(result.error().call, "write");
      EXPECT_EQ(rec->writes_after_failure, 0u) << "write " << n;
    }
    for (std::size_t n = 1; n <= clean->flush_calls; ++n) {
      auto rec = std::make_shared<Recording>();
      rec->fail_at_flush = n;
      auto report = c.make(std::make_unique<FakeWriter>(*rec));
      auto result = c.scenario(*report);
      ASSERT_FALSE(result.ok()) << "flush " << n;
      EXPECT_EQ(result.error().call, "flush");
      // Writes are counted here too: a failed flush must also stop later writes.
      EXPECT_EQ(rec->writes_after_failure, 0u) << "flush " << n;
    }
  }
}

}  // namespace
}  // namespace runner::testing
