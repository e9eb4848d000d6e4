/*
 * Checks which report the factory functions build for each output format and option, judging only
 * by the text that comes out. Each test hands a FakeWriter tied to a Recording to the factory,
 * drives the report through its calls in run or listing order, and compares the recorded text with
 * the expected start. Colours appear in that text as tags such as <green>, which keeps the
 * expectations readable.
 */
#include "runner/reports/factory.h"

#include <gtest/gtest.h>

#include "run_driver.h"
#include "selftests/reports/fake_writer.h"

namespace runner::testing {
namespace {

using std::chrono::milliseconds;

// At namespace scope because RunStats is given its address further down, so it has to outlive the
// reports.
const TestDescriptor only = integration_test("only_case");

// One test on its way: the header, the start and a 600 ms pass.
void one_test(Report& report) {
  EXPECT_TRUE(report.run_start(1, std::nullopt));
  EXPECT_TRUE(report.test_start(only));
  EXPECT_TRUE(report.test_result(only, TestOutcome{}, milliseconds(600), "", RunStats{}));
}

// The rows vary one run of one test. Its 600 ms show up as "<0.600s>" only in the pretty row with
// `timed` set; the terse row sets it too and still prints just a dot.
TEST(ReportFactory, RunReportFollowsFormatColourThreadsAndTimeOptions) {
  struct Case {
    OutputFormat format;
    bool colour;
    bool multithreaded;
    bool timed;
    std::string expected_start;
  };
  const Case cases[] = {
      {OutputFormat::pretty, true, false, true,
       "\nrunning 1 test\ntest only_case ... <green>ok</><yellow> <0.600s></>\n"},
      {OutputFormat::pretty, false, true, false, "\nrunning 1 test\ntest only_case ... ok\n"},
      {OutputFormat::terse, true, false, true, "\nrunning 1 test\n<green>.</>"},
      {OutputFormat::json, true, false, false, "{ \"type\": \"suite\", \"event\": \"started\""},
      {OutputFormat::junit, true, false, false, "<?xml"},
  };
  for (const Case& c : cases) {
    // Declared before the report, so it is destroyed after the report and the writer that the
    // report owns.
    auto rec = std::make_shared<Recording>();
    RunOptions opts;
    opts.format = c.format;
    // Default TimeOptions are enough: having a value at all is what turns the times on.
    if (c.timed) opts.time_options = TimeOptions{};
    auto report =
        make_run_report(opts, c.colour, c.multithreaded, std::make_unique<FakeWriter>(*rec));
    ASSERT_NE(report, nullptr);
    one_test(*report);
    EXPECT_TRUE(rec->text.starts_with(c.expected_start)) << rec->text;
    // Pretty and terse output is compared in full, so stray text after the expected part fails
    // too. The JSON and JUnit rows give only an opening and stop at the prefix check.
    if (c.format == OutputFormat::pretty || c.format == OutputFormat::terse) {
      EXPECT_EQ(rec->text, c.expected_start);
    }
  }
}

TEST(ReportFactory, ShowOutputReachesTheReport) {
  for (OutputFormat format : {OutputFormat::pretty, OutputFormat::terse}) {
    auto rec = std::make_shared<Recording>();
    RunOptions opts;
    opts.format = format;
    opts.show_output = true;
    auto report = make_run_report(opts, false, false, std::make_unique<FakeWriter>(*rec));
    RunStats stats;
    // A passing test with captured output "hi". The "successes:" section has to come first in the
    // text, which shows that show_output got through the factory.
    stats.not_failures.emplace_back(&only, "hi");
    ASSERT_TRUE(report->run_finish(stats).ok());
    EXPECT_TRUE(rec->text.starts_with("\nsuccesses:\n")) << rec->text;
  }
}

// JUnit has the same expected text as pretty here, while terse leaves out the closing count and
// JSON writes its own discovery event.
TEST(ReportFactory, ListingUsesThePrettyReportForJunit) {
  struct Case {
    OutputFormat format;
    std::string expected_start;
  };
  const Case cases[] = {
      {OutputFormat::pretty, "only_case: test\n\n1 test, 0 benchmarks\n"},
      {OutputFormat::junit, "only_case: test\n\n1 test, 0 benchmarks\n"},
      {OutputFormat::terse, "only_case: test\n"},
      {OutputFormat::json, "{ \"type\": \"suite\", \"event\": \"discovery\""},
  };
  for (const Case& c : cases) {
    auto rec = std::make_shared<Recording>();
    auto report = make_list_report(c.format, std::make_unique<FakeWriter>(*rec));
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(report->discovery_start());
    ASSERT_TRUE(report->test_discovered(only, "test"));
    ASSERT_TRUE(report->discovery_finish({1, 0, 0}));
    EXPECT_TRUE(rec->text.starts_with(c.expected_start)) << rec->text;
    // The JSON row holds only the start of its first line, so the full comparison is left to the
    // others.
    if (c.format != OutputFormat::json) {
      EXPECT_EQ(rec->text, c.expected_start);
    }
  }
}

}  // namespace
}  // namespace runner::testing
