/*
 * Checks the terse report's exact text by feeding it scripted outcomes and comparing what was
 * recorded. The run tests hand a RunScript and a new report to drive, then look at rec->text; the
 * long-running and listing tests call the report's methods themselves. The result of drive is ok
 * when reporting worked, and its value says whether the run passed, so a run with failed tests is
 * still ok.
 */
#include "runner/reports/terse.h"

#include <gtest/gtest.h>

#include "report_fixture.h"

namespace runner::testing {
namespace {

using std::chrono::milliseconds;
using Kind = TestOutcome::Kind;

const std::string summary_ok_tail =
    " 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 1.23s\n\n";

class TerseTest : public ReportTest {
 protected:
  std::unique_ptr<Report> make(bool colour = false, bool show_output = false) {
    return std::make_unique<TerseReport>(writer(), colour, true, show_output);
  }
  // The steps share one descriptor, and each still counts as a separate result. Their durations do
  // not feed the summary: 100 times 700 ms is 70 seconds, yet it says 1.23s.
  RunScript passes(std::size_t n) {
    RunScript run;
    for (std::size_t i = 0; i < n; ++i)
      run.steps.emplace_back(&sets, Kind::ok, "", milliseconds(700));
    return run;
  }
};

// Mark 87 brings the counter and a newline. The other 13 marks stay on an open line with no
// counter, which the summary's leading newline closes.
TEST_F(TerseTest, HundredPassesFillOneLineOf87MarksThenContinue) {
  auto report = make();
  auto result = drive(*report, passes(100));
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value());
  EXPECT_EQ(rec->text, "\nrunning 100 tests\n" + std::string(87, '.') + " 87/100\n" +
                           std::string(13, '.') + "\ntest result: ok. 100 passed;" +
                           summary_ok_tail);
}

TEST_F(TerseTest, FailureAfterFivePassesStandsOnItsOwnLine) {
  RunScript run = passes(5);
  // Five marks are pending here, so ` 5/7` closes their line before the failure is named. The pass
  // that follows starts a new line of marks.
  run.steps.emplace_back(&drains, Kind::failed, "boom\n");
  run.steps.emplace_back(&cache, Kind::ok);
  auto report = make();
  auto result = drive(*report, run);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value());
  EXPECT_EQ(rec->text,
            "\nrunning 7 tests\n"
            "..... 5/7\n"
            "hook_check_drains_pending_message --- FAILED\n"
            "."
            "\nfailures:\n"
            "\n---- hook_check_drains_pending_message stdout ----\nboom\n\n"
            "\nfailures:\n    hook_check_drains_pending_message\n"
            "\ntest result: FAILED. 6 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 1.23s\n\n");
}

TEST_F(TerseTest, CounterAndFailureLinesNeverDoubleUp) {
  // A full line's counter already ends it, and back-to-back failures need none.
  RunScript run = passes(87);
  run.steps.emplace_back(&drains, Kind::failed);
  run.steps.emplace_back(&clears, Kind::failed_with_message, "", std::nullopt, "m");
  run.steps.emplace_back(&full, Kind::ignored);
  auto report = make(true);
  ASSERT_TRUE(drive(*report, run).ok());
  std::string marks;
  for (int i = 0; i < 87; ++i) marks += "<green>.</>";
  EXPECT_TRUE(rec->text.starts_with("\nrunning 90 tests\n" + marks + " 87/90\n" +
                                    "hook_check_drains_pending_message --- <red>FAILED</>\n" +
                                    "hook_check_clears_idle_ready --- <red>FAILED</>\n" +
                                    "<yellow>i</>\nfailures:\n"))
      << rec->text;
}

// The test gets a FAILED line and makes the run's value false, but both failures headings stand
// empty: neither its name nor its output `slow` is under them.
TEST_F(TerseTest, TimeLimitFailureIsNamedOnlyInTheCounts) {
  RunScript run{{{&cache, Kind::time_limit, "slow\n", milliseconds(1200)}, {&sets, Kind::ok}}};
  auto report = make();
  auto result = drive(*report, run);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.value());
  EXPECT_EQ(rec->text,
            "\nrunning 2 tests\n"
            "session_cache_populated_on_lookup --- FAILED\n"
            "."
            "\nfailures:\n"
            "\nfailures:\n"
            "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 1.23s\n\n");
}

TEST_F(TerseTest, ShowOutputAddsTheSuccessesSection) {
  // Only the test with output gets a block, and `hello` gains the newline it lacks. The list has
  // both names in sorted order, so the second test run comes first.
  RunScript run{{{&sets, Kind::ok, "hello"}, {&full, Kind::ok}}};
  auto report = make(false, true);
  ASSERT_TRUE(drive(*report, run).ok());
  EXPECT_EQ(rec->text,
            "\nrunning 2 tests\n.."
            "\nsuccesses:\n\n---- hook_idle_sets_idle_ready stdout ----\nhello\n"
            "\nsuccesses:\n    full_hook_chain_deliver_check_idle\n    hook_idle_sets_idle_ready\n"
            "\ntest result: ok. 2 passed;" +
                summary_ok_tail);
}

// Calls the report directly so that the notice falls between two results. It shares a line with
// the first three marks and ends it, but does not restart the count: 3 + 84 marks still bring `
// 87/90`.
TEST_F(TerseTest, LongRunningNoticeFollowsTheMarksAndKeepsTheCount) {
  auto report = make();
  ASSERT_TRUE(report->run_start(90, std::nullopt));
  TestOutcome ok;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(report->test_result(sets, ok, std::nullopt, "", RunStats{}));
  ASSERT_TRUE(report->test_timeout(cache, std::chrono::seconds(60)));
  for (int i = 0; i < 84; ++i)
    ASSERT_TRUE(report->test_result(sets, ok, std::nullopt, "", RunStats{}));
  EXPECT_EQ(rec->text,
            "\nrunning 90 tests\n..."
            "test session_cache_populated_on_lookup has been running for over 60 seconds\n" +
                std::string(84, '.') + " 87/90\n");
}

TEST_F(TerseTest, ListingWritesOnlyTheNames) {
  struct Case {
    std::vector<const TestDescriptor*> entries;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{&full, &clears},
       "full_hook_chain_deliver_check_idle: test\nhook_check_clears_idle_ready: test\n"},
  };
  for (const Case& c : cases) {
    // The fixture's recording outlives each report, so the previous case's text must go first. The
    // empty case shows that start and finish write nothing themselves.
    rec->text.clear();
    auto report = make();
    ASSERT_TRUE(report->discovery_start());
    for (const TestDescriptor* d : c.entries) ASSERT_TRUE(report->test_discovered(*d, "test"));
    ASSERT_TRUE(report->discovery_finish({c.entries.size(), 0, 0}));
    EXPECT_EQ(rec->text, c.expected);
  }
}

}  // namespace
}  // namespace runner::testing
