/*
 * Checks the exact text that PrettyReport writes for runs, notices and listings. A test builds a
 * report over the fixture's recording writer, feeds it single events or a whole RunScript through
 * drive, and compares rec->text with a literal or an expected file. Colours appear in that text as
 * markers such as <green>ok</>. All reports of one test share one recording, so the text has to be
 * cleared before the next report is checked.
 */
#include "runner/reports/pretty.h"

#include <gtest/gtest.h>

#include "report_fixture.h"

namespace runner::testing {
namespace {

using std::chrono::milliseconds;
using Kind = TestOutcome::Kind;

// Serves as the captured output of a failed test. The report prints such output in its failures
// section, so a change here has to be matched in pretty_failing.txt.
const std::string failure_report =
    "\nthread 'hook_check_drains_pending_message' (4242) panicked at "
    "tests\\hook_chain.cpp:201:5:\n"
    "assertion `left == right` failed: delivered count\n  left: 0\n right: 1\n"
    "note: run with `HOOKRUN_BACKTRACE=1` environment variable to display a backtrace\n";

class PrettyTest : public ReportTest {
 protected:
  // Takes multithreaded before the time options, while the PrettyReport constructor wants them the
  // other way round. Each call creates a new writer over the same recording.
  std::unique_ptr<Report> make(bool colour, bool multithreaded,
                               std::optional<TimeOptions> time = std::nullopt,
                               bool show_output = false) {
    return std::make_unique<PrettyReport>(writer(), colour, time, multithreaded, show_output);
  }
};

TEST_F(PrettyTest, PassingRunOnOneThreadOpensEachLineBeforeTheTestRuns) {
  auto report = make(true, false);
  ASSERT_TRUE(report->run_start(3, std::nullopt));
  ASSERT_TRUE(report->test_start(full));
  // With one thread the name is written at test_start and the line stays open, so whoever watches
  // can see which test is running. The result completes it later.
  EXPECT_EQ(rec->text, "\nrunning 3 tests\ntest full_hook_chain_deliver_check_idle ... ");

  // The first report stops in the middle of a line, so its text is dropped and a second report
  // plays the full run.
  rec->text.clear();
  auto report2 = make(true, false);
  // Three passing steps, with 4 as the number of filtered-out tests.
  RunScript run{{{&full}, {&clears}, {&sets}}, 4};
  auto result = drive(*report2, run);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value());
  EXPECT_EQ(rec->text, read_expected("pretty_passing.txt"));
}

TEST_F(PrettyTest, FailingRunOnSeveralThreadsWritesWholeLinesAndBothFailureTitles) {
  auto report = make(false, true);
  ASSERT_TRUE(report->run_start(4, std::nullopt));
  ASSERT_TRUE(report->test_start(full));
  // With several threads an opened line could be broken up by another test's result, so the name
  // waits until test_result writes the whole line.
  EXPECT_EQ(rec->text, "\nrunning 4 tests\n") << "no prefix while several tests run";

  rec->text.clear();
  auto report2 = make(false, true);
  // Completion order differs from name order; the closing list is sorted.
  RunScript run{{{&sets, Kind::failed_with_message, "", std::nullopt, "expected a panic"},
                 {&drains, Kind::failed, failure_report},
                 {&clears, Kind::ok, "printed but not shown\n"},
                 {&full, Kind::ignored}},
                3};
  auto result = drive(*report2, run);
  ASSERT_TRUE(result.ok());
  // The two layers differ: ok() says that no event returned an error, value() says whether the
  // suite passed. Here two steps fail, yet reporting them works.
  EXPECT_FALSE(result.value());
  EXPECT_EQ(rec->text, read_expected("pretty_failing.txt"));
}

TEST_F(PrettyTest, ShowOutputListsSuccessesWithAndWithoutOutput) {
  auto report = make(false, false, std::nullopt, true);
  RunScript run{
      {{&sets, Kind::ok, "second\n"}, {&full, Kind::ok, "first"}, {&clears, Kind::ok, ""}}};
  ASSERT_TRUE(drive(*report, run).ok());
  // Output blocks keep completion order, while the name list is sorted. Each block adds one line
  // feed after the output, so "second\n" is followed by a blank line and "first" is not. The test
  // with empty output gets no block but is still listed. The default run time of 1234 ms shows as
  // 1.23s.
  const std::string expected_tail =
      "\nsuccesses:\n"
      "\n"
      "---- hook_idle_sets_idle_ready stdout ----\nsecond\n\n"
      "---- full_hook_chain_deliver_check_idle stdout ----\nfirst\n"
      "\nsuccesses:\n"
      "    full_hook_chain_deliver_check_idle\n"
      "    hook_check_clears_idle_ready\n"
      "    hook_idle_sets_idle_ready\n"
      "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
      "finished in 1.23s\n\n";
  EXPECT_TRUE(rec->text.ends_with(expected_tail)) << rec->text;
}

TEST_F(PrettyTest, SectionsWithoutAnyOutputHoldOnlyTitlesAndNames) {
  auto report = make(false, false, std::nullopt, true);
  RunScript run{{{&sets, Kind::ok}, {&clears, Kind::failed}}};
  ASSERT_TRUE(drive(*report, run).ok());
  // The output part and the name part each carry their own title, so the title appears twice even
  // with nothing in between.
  EXPECT_TRUE(rec->text.ends_with(
      "\nsuccesses:\n\nsuccesses:\n    hook_idle_sets_idle_ready\n"
      "\nfailures:\n\nfailures:\n    hook_check_clears_idle_ready\n"
      "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
      "finished in 1.23s\n\n"))
      << rec->text;
}

TEST_F(PrettyTest, TimeLimitFailuresGetTheirOwnSection) {
  TimeOptions time;
  time.error_on_excess = true;
  auto report = make(false, false, time);
  // The script sets the time_limit outcome itself; nothing is measured. Such a step is counted as
  // failed but kept in time_failures, which is why the ordinary failures section is absent
  // although the summary says 1 failed.
  RunScript run{{{&sets, Kind::time_limit, "slow\n", milliseconds(1500)},
                 {&full, Kind::ok, "", milliseconds(3)}}};
  ASSERT_TRUE(drive(*report, run).ok());
  EXPECT_EQ(rec->text,
            "\nrunning 2 tests\n"
            "test hook_idle_sets_idle_ready ... FAILED (time limit exceeded) <1.500s>\n"
            "test full_hook_chain_deliver_check_idle ... ok <0.003s>\n"
            "\nfailures (time limit exceeded):\n"
            "\n---- hook_idle_sets_idle_ready stdout ----\nslow\n\n"
            "\nfailures (time limit exceeded):\n    hook_idle_sets_idle_ready\n"
            "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 1.23s\n\n");
}

TEST_F(PrettyTest, TimeAnnotationColourFollowsTheThresholdsOfTheTestKind) {
  TimeOptions custom;
  // Unit tests turn yellow from 200 ms and red from 400 ms, so the cases below expect 300 ms in
  // yellow and exactly 400 ms in red.
  custom.unit = {milliseconds(200), milliseconds(400)};
  TestDescriptor unit_test{"unit_case"};
  unit_test.kind = TestKind::unit;
  struct Case {
    const TestDescriptor* desc;
    Kind kind;
    std::optional<Duration> time;
    bool colour;
    std::optional<TimeOptions> options;
    std::string expected;
  };
  const TestDescriptor& it = sets;
  // Limits are inclusive: an integration test at 1000 ms is already red under the default options,
  // while 499 ms has no colour. Times are rounded to milliseconds, so 1999600 microseconds become
  // 2.000s, not 1.999s. Without time options no time is written, even when one was measured.
  const Case cases[] = {
      {&it, Kind::ok, milliseconds(499), true, TimeOptions{}, "<green>ok</> <0.499s>\n"},
      {&it, Kind::ok, milliseconds(600), true, TimeOptions{}, "<green>ok</><yellow> <0.600s></>\n"},
      {&it, Kind::ok, milliseconds(1000), true, TimeOptions{}, "<green>ok</><red> <1.000s></>\n"},
      {&it, Kind::failed, milliseconds(2500), true, TimeOptions{},
       "<red>FAILED</><red> <2.500s></>\n"},
      {&it, Kind::ok, milliseconds(1000), false, TimeOptions{}, "ok <1.000s>\n"},
      {&it, Kind::ok, std::chrono::microseconds(1999600), false, TimeOptions{}, "ok <2.000s>\n"},
      {&unit_test, Kind::ok, milliseconds(300), true, custom, "<green>ok</><yellow> <0.300s></>\n"},
      {&unit_test, Kind::ok, milliseconds(400), true, custom, "<green>ok</><red> <0.400s></>\n"},
      {&it, Kind::ignored, std::nullopt, true, TimeOptions{}, "<yellow>ignored</>\n"},
      {&it, Kind::ok, milliseconds(600), true, std::nullopt, "<green>ok</>\n"},
  };
  for (const Case& c : cases) {
    rec->text.clear();
    // Built as multithreaded so that test_result alone writes the complete line; no test_start
    // comes before it here.
    PrettyReport report(writer(), c.colour, c.options, true, false);
    TestOutcome outcome;
    outcome.kind = c.kind;
    ASSERT_TRUE(report.test_result(*c.desc, outcome, c.time, "", RunStats{}));
    EXPECT_EQ(rec->text, std::string("test ") + c.desc->name + " ... " + c.expected);
  }
}

TEST_F(PrettyTest, RunHeaderCountsAndSeed) {
  struct Case {
    std::size_t count;
    std::optional<std::uint64_t> seed;
    const char* expected;
  };
  // Only a count of 1 takes the singular. The seed is the largest 64-bit unsigned value, which
  // would come out as -1 if it were printed as signed.
  const Case cases[] = {
      {0, std::nullopt, "\nrunning 0 tests\n"},
      {1, std::nullopt, "\nrunning 1 test\n"},
      {7, std::nullopt, "\nrunning 7 tests\n"},
      {7, 18446744073709551615u, "\nrunning 7 tests (shuffle seed: 18446744073709551615)\n"},
  };
  for (const Case& c : cases) {
    rec->text.clear();
    auto report = make(true, false);
    ASSERT_TRUE(report->run_start(c.count, c.seed));
    EXPECT_EQ(rec->text, c.expected);
  }
}

TEST_F(PrettyTest, NoSelectedTestGoesStraightToTheSummary) {
  auto report = make(false, false);
  // The 7 ms run shows as 0.01s because the summary rounds to two decimals; cutting off would give
  // 0.00s. With no steps nothing has failed, so the run passes.
  RunScript run{{}, 7, std::nullopt, milliseconds(7)};
  auto result = drive(*report, run);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value());
  EXPECT_EQ(rec->text,
            "\nrunning 0 tests\n"
            "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 7 filtered out; "
            "finished in 0.01s\n\n");
}

TEST_F(PrettyTest, LongRunningNoticeStandsOnItsOwnLine) {
  auto report = make(false, true);
  // Sent without run_start, so the recording holds the notice and nothing else.
  ASSERT_TRUE(report->test_timeout(cache, std::chrono::seconds(60)));
  EXPECT_EQ(rec->text,
            "test session_cache_populated_on_lookup has been running for over 60 seconds\n");
}

TEST_F(PrettyTest, LongRunningNoticeNamesThePeriodItWaited) {
  using namespace std::chrono_literals;
  // Whole seconds are named in seconds, also beyond a minute, and any other period in
  // milliseconds: 1500 ms is not turned into 1.5 seconds.
  const std::pair<runner::Duration, const char*> cases[] = {{1s, "1 second"},
                                                            {90s, "90 seconds"},
                                                            {100ms, "100 milliseconds"},
                                                            {1500ms, "1500 milliseconds"}};
  for (const auto& [period, phrase] : cases) {
    rec->text.clear();
    // The report is gone at the end of this statement, but its text survives in the shared
    // recording.
    ASSERT_TRUE(make(false, true)->test_timeout(cache, period));
    EXPECT_EQ(rec->text,
              std::string("test session_cache_populated_on_lookup has been running for over ") +
                  phrase + "\n");
  }
}

TEST_F(PrettyTest, CapturedOutputThatIsNotUtf8IsShownWithReplacementCharacters) {
  auto report = make(false, false);
  // The byte 0xff can't occur in UTF-8, and the report replaces it with U+FFFD, the bytes EF BF
  // BD. The space after \xff matters: the "b" of "byte" is a hex digit and would otherwise join
  // the escape.
  RunScript run{{{&clears, Kind::failed, std::string("bad \xff byte")}}};
  ASSERT_TRUE(drive(*report, run).ok());
  EXPECT_NE(
      rec->text.find("---- hook_check_clears_idle_ready stdout ----\nbad \xEF\xBF\xBD byte\n"),
      std::string::npos)
      << rec->text;
}

TEST_F(PrettyTest, ListingWritesNamesThenCountPhrases) {
  TestDescriptor bench{"measure_spool"};
  struct Case {
    std::vector<std::pair<const TestDescriptor*, const char*>> entries;
    ListCounts counts;
    std::string expected;
  };
  // The counts are written out by hand and have to agree with the entries beside them. A blank
  // line separates names from counts, but an empty listing starts directly with the counts.
  const Case cases[] = {
      {{}, {0, 0, 0}, "0 tests, 0 benchmarks\n"},
      {{{&full, "test"}},
       {1, 0, 0},
       "full_hook_chain_deliver_check_idle: test\n\n1 test, 0 benchmarks\n"},
      {{{&full, "test"}, {&sets, "test"}, {&bench, "benchmark"}},
       {2, 1, 0},
       "full_hook_chain_deliver_check_idle: test\nhook_idle_sets_idle_ready: test\n"
       "measure_spool: benchmark\n\n2 tests, 1 benchmark\n"},
      {{{&bench, "benchmark"}}, {0, 1, 0}, "measure_spool: benchmark\n\n0 tests, 1 benchmark\n"},
  };
  for (const Case& c : cases) {
    rec->text.clear();
    auto report = make(false, false);
    ASSERT_TRUE(report->discovery_start());
    for (const auto& [desc, word] : c.entries) ASSERT_TRUE(report->test_discovered(*desc, word));
    ASSERT_TRUE(report->discovery_finish(c.counts));
    EXPECT_EQ(rec->text, c.expected);
  }
}

}  // namespace
}  // namespace runner::testing
