// The JSON-lines report: the exact line of every event, one write per line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/reports/json.h"
#include "selftests/reports/external_check.h"
#include "selftests/reports/fake_writer.h"
#include "selftests/reports/machine_report_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace machine_reports_test;
using runner::testing::FakeWriter;
using runner::testing::Recording;
using K = runner::TestOutcome::Kind;

// Drives the JSON-lines report through its event calls and compares the bytes it passes to the
// writer with whole expected lines. A test makes a report over a FakeWriter, hands it descriptors,
// outcomes and RunStats built by hand, and then reads the Recording, which stays outside the
// report so that it can be inspected. Calls follow a run (run_start, test_start, test_result,
// run_finish) or a listing (discovery_start, test_discovered, discovery_finish), and some tests
// leave out the opening call because a result line does not depend on it. The closing call is the
// one that flushes.
struct JsonFixture {
  Recording log;
  // The writer inside the report keeps a reference to log, so log has to stay declared above it:
  // members are built in order and destroyed in reverse, which makes the recording outlive the
  // writer.
  std::unique_ptr<runner::Report> report;
  explicit JsonFixture(bool show_output = false)
      : report(runner::make_json_report(std::make_unique<FakeWriter>(log), show_output)) {}
};

TEST(JsonReport, PassingRun) {
  JsonFixture f;
  const auto a = integration_test("hook_check_a");
  const auto b = integration_test("hook_idle_b");
  // The report gets its totals from the caller. The test plays the runner here and raises the
  // counts by hand between calls; filtered_out 5 is set only here and must turn up in the closing
  // line.
  runner::RunStats stats;
  stats.total = 2;
  stats.filtered_out = 5;
  // With no seed the started line has no shuffle_seed member at all, rather than a null one.
  ASSERT_TRUE(f.report->run_start(2, std::nullopt));
  // Both tests start before either ends, and b ends first. The expected lines keep the order of
  // the calls and are not grouped by test.
  ASSERT_TRUE(f.report->test_start(a));
  ASSERT_TRUE(f.report->test_start(b));
  // Passed tests' output is shown only with show output.
  ASSERT_TRUE(f.report->test_result(b, outcome(K::ok), std::nullopt, "printed\n", stats));
  stats.passed = 1;
  ASSERT_TRUE(f.report->test_result(a, outcome(K::ok), std::nullopt, "", stats));
  stats.passed = 2;
  stats.exec_time = 250ms;
  EXPECT_TRUE(f.log.flushes_after.empty());  // the writer passes lines on
  // The result has two layers: ok() says that the writing worked, value() says whether the run
  // passed. A run with failed tests is still ok() but holds false.
  auto done = f.report->run_finish(stats);
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done.value());

  const std::vector<std::string> want = {
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n",
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"hook_check_a\" }\n",
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"hook_idle_b\" }\n",
      "{ \"type\": \"test\", \"name\": \"hook_idle_b\", \"event\": \"ok\" }\n",
      "{ \"type\": \"test\", \"name\": \"hook_check_a\", \"event\": \"ok\" }\n",
      ("{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 2, \"failed\": 0, \"ignored\": 0, "
       "\"measured\": 0, \"filtered_out\": 5, \"exec_time\": 0.25 }\n"),  // one line, cut to fit
  };
  EXPECT_EQ(f.log.writes, want);  // one write per line
  // The braces build a vector with the single element 6, not six zeros: there was one flush, and
  // it came after the sixth line.
  EXPECT_EQ(f.log.flushes_after, std::vector<std::size_t>{want.size()});
  EXPECT_EQ(f.log.colour_calls, 0);
}

// Show output is off here, yet the failed test's output is in its line, since the switch only
// holds back the output of passed tests. The text begins with a line feed and has a backslash in
// its path, so the expected line shows both escapes.
TEST(JsonReport, FailingRunCarriesTheEscapedFailureReport) {
  JsonFixture f;
  const auto t = integration_test("hook_check_fails");
  runner::RunStats stats;
  stats.total = 1;
  ASSERT_TRUE(f.report->test_result(t, outcome(K::failed), std::nullopt, kFailureReport, stats));
  stats.failed = 1;
  // A whole number of seconds is written without a fraction, so 2s gives 2 and not 2.0.
  stats.exec_time = 2s;
  auto done = f.report->run_finish(stats);
  ASSERT_TRUE(done.ok());
  EXPECT_FALSE(done.value());
  // The sizes are asserted before indexing. Two calls give two writes, as run_start was left out.
  ASSERT_EQ(f.log.writes.size(), 2u);
  EXPECT_EQ(f.log.writes[0],
            "{ \"type\": \"test\", \"name\": \"hook_check_fails\", \"event\": \"failed\", "
            "\"stdout\": \"\\nthread 'hook_check_fails' (4242) panicked at "
            "tests\\\\hook_chain.cpp:88:5:\\nassertion `left == right` failed\\n  left: 1\\n "
            "right: 0\\nnote: run with `HOOKRUN_BACKTRACE=1` environment variable to display a "
            "backtrace\\n\" }\n");
  EXPECT_EQ(f.log.writes[1],
            "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, "
            "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": 2 }\n");
}

TEST(JsonReport, TestResultLines) {
  struct Case {
    const char* what;
    // Decides whether a passed test carries its output; the failed cases below have it off and
    // still expect a stdout member.
    bool show_output;
    runner::TestOutcome outcome;
    std::optional<runner::Duration> exec_time;
    std::string captured;
    std::string tail;  // the line after the name member
  };
  // U+FFFD, the replacement character, as its three UTF-8 bytes. The lone byte 0xFF in the last
  // case turns into it.
  const std::string R = "\xEF\xBF\xBD";
  // The cases also fix the member order: event, exec_time, stdout, then message or reason. For
  // example 1500ms with output and a message gives exec_time 1.5, then stdout, then message. In
  // the last case the input literal is split after \xff because the letter b is a hex digit and
  // would otherwise be read as part of the escape.
  const Case cases[] = {
      {"ok with output, show output off", false, outcome(K::ok), std::nullopt, "hi\n",
       R"("event": "ok" })"},
      {"ok with output, show output on", true, outcome(K::ok), std::nullopt, "hi\n",
       R"("event": "ok", "stdout": "hi\n" })"},
      {"ok without output, show output on", true, outcome(K::ok), std::nullopt, "",
       R"("event": "ok" })"},
      {"execution time", false, outcome(K::ok), 600ms, "", R"("event": "ok", "exec_time": 0.6 })"},
      {"failed without output", false, outcome(K::failed), std::nullopt, "",
       R"("event": "failed" })"},
      {"failed with message: time, output, then message", false,
       outcome(K::failed_with_message, "test did not panic as expected at tests\\x.cpp:1:2"),
       1500ms, "out\n",
       R"("event": "failed", "exec_time": 1.5, "stdout": "out\n", "message": "test did not panic as expected at tests\\x.cpp:1:2" })"},
      {"failed with a multi-line message", false,
       outcome(K::failed_with_message,
               "panic did not contain expected string\n      panic message: \"x\""),
       std::nullopt, "",
       R"("event": "failed", "message": "panic did not contain expected string\n      panic message: \"x\"" })"},
      {"failed by time limit", false, outcome(K::time_limit), 1000ms, "slow\n",
       R"("event": "failed", "exec_time": 1, "stdout": "slow\n", "reason": "time limit exceeded" })"},
      {"ignored has no extra member", false, outcome(K::ignored), std::nullopt, "",
       R"("event": "ignored" })"},
      {"invalid UTF-8 is decoded lossily, controls escaped", true, outcome(K::ok), std::nullopt,
       "a\xff"
       "b\x1b[0m\r\t\x7f",
       R"("event": "ok", "stdout": "a)" + R + R"(b\u001b[0m\r\t\u007f" })"},
  };
  const auto t = integration_test("hook_check_x");
  for (const Case& c : cases) {
    // A new report and recording for each case, so that show_output can differ and the first write
    // belongs to this case.
    JsonFixture f(c.show_output);
    ASSERT_TRUE(f.report->test_result(t, c.outcome, c.exec_time, c.captured, {}));
    // This must stop the test rather than go on, because the next check reads the first element.
    ASSERT_EQ(f.log.writes.size(), 1u) << c.what;
    EXPECT_EQ(f.log.writes[0], R"({ "type": "test", "name": "hook_check_x", )" + c.tail + "\n")
        << c.what;
  }
}

// The seed is the largest 64-bit unsigned value, 2^64 - 1. It has to be printed as an integer with
// all its digits; going through a double would round it to 18446744073709551616. The notice line
// names the test, with its quotes escaped, but leaves out the 60 seconds it was given.
TEST(JsonReport, ShuffleSeedAndLongRunningNotice) {
  JsonFixture f;
  const auto t = integration_test("name \"quoted\"");
  ASSERT_TRUE(f.report->run_start(7, 18446744073709551615ull));
  ASSERT_TRUE(f.report->test_timeout(t, std::chrono::seconds(60)));
  const std::vector<std::string> want = {
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 7, \"shuffle_seed\": "
      "18446744073709551615 }\n",
      "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"name \\\"quoted\\\"\" }\n",
  };
  EXPECT_EQ(f.log.writes, want);
}

// A run in which nothing passed and nothing failed still counts as a success: seven ignored tests
// give the event ok and the value true.
TEST(JsonReport, BenchRunReportsEveryTestIgnored) {
  JsonFixture f;
  const auto t = integration_test("hook_check_a");
  runner::RunStats stats;
  stats.total = 7;
  ASSERT_TRUE(f.report->run_start(7, std::nullopt));
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(f.report->test_start(t));
    ASSERT_TRUE(f.report->test_result(t, outcome(K::ignored), std::nullopt, "", stats));
    ++stats.ignored;
  }
  stats.exec_time = 1ms;
  auto done = f.report->run_finish(stats);
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done.value());
  // Only the last of the sixteen writes is compared: one suite start, seven pairs of start and
  // result, and this closing line.
  EXPECT_EQ(f.log.writes.back(),
            "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, "
            "\"ignored\": 7, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": 0.001 }\n");
}

TEST(JsonReport, Listing) {
  JsonFixture f;
  auto a = integration_test("hook_check_a");
  auto b = integration_test("hook_idle_b");
  // Only b is ignored, so the listing shows both forms: a has false with an empty message, b has
  // true with its text.
  b.ignore = true;
  b.ignore_message = "needs \"vorn\" 2\nfirst";  // escaped, so the line stays one object
  ASSERT_TRUE(f.report->discovery_start());
  ASSERT_TRUE(f.report->test_discovered(a, "test"));
  ASSERT_TRUE(f.report->test_discovered(b, "test"));
  EXPECT_TRUE(f.log.flushes_after.empty());
  // The three counts come out as tests 2, benchmarks 0 and ignored 1, with a total of 2 beside
  // them. This call also makes the only flush of the listing.
  ASSERT_TRUE(f.report->discovery_finish({2, 0, 1}));
  const std::vector<std::string> want = {
      "{ \"type\": \"suite\", \"event\": \"discovery\" }\n",
      "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"hook_check_a\", \"ignore\": "
      "false, \"ignore_message\": \"\", \"source_path\": \"tests\\\\hook_chain.cpp\", "
      "\"start_line\": 12, \"start_col\": 1, \"end_line\": 30, \"end_col\": 2 }\n",
      "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"hook_idle_b\", \"ignore\": "
      "true, \"ignore_message\": \"needs \\\"vorn\\\" 2\\nfirst\", \"source_path\": "
      "\"tests\\\\hook_chain.cpp\", \"start_line\": 12, \"start_col\": 1, \"end_line\": 30, "
      "\"end_col\": 2 }\n",
      "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 2, \"benchmarks\": 0, "
      "\"total\": 2, \"ignored\": 1 }\n",
  };
  EXPECT_EQ(f.log.writes, want);
  EXPECT_EQ(f.log.flushes_after, std::vector<std::size_t>{want.size()});
  EXPECT_EQ(f.log.colour_calls, 0);
}

TEST(JsonReport, WriteErrorsAreReturned) {
  Recording log;
  // Write 1 and those after it fail, so each of the three report calls below meets a failure of
  // its own and cannot pass by relying on an earlier one.
  log.fail_at_write = 1;
  log.fail_every_later_write = true;
  auto report = runner::make_json_report(std::make_unique<FakeWriter>(log), false);
  const auto t = integration_test("hook_check_a");
  // The writer's error has to reach the caller with its kind unchanged, not as a general failure.
  runner::Status st = report->test_start(t);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, platform::ErrorKind::broken_pipe);
  EXPECT_FALSE(report->discovery_finish({}).ok());
  EXPECT_FALSE(report->run_finish({}).ok());
}

// Every line the report can write, with awkward names, messages and output,
// is one JSON object to jq.
TEST(JsonReport, EveryLineParses) {
  Recording log;
  auto report = runner::make_json_report(std::make_unique<FakeWriter>(log), true);
  // The name mixes what JSON must escape (quote, backslash, tab, control byte) with angle brackets
  // and an ampersand, which it may leave alone.
  auto t = integration_test("we\"ird\\name\t<&>\x01");
  t.ignore_message = "a \"quoted\"\nmessage\x7f";
  t.source_path = "C:\\src\\tests\\hook_chain.cpp";
  runner::RunStats stats;
  ASSERT_TRUE(report->discovery_start());
  ASSERT_TRUE(report->test_discovered(t, "test"));
  ASSERT_TRUE(report->discovery_finish({1, 0, 0}));
  ASSERT_TRUE(report->run_start(6, 42));
  ASSERT_TRUE(report->test_start(t));
  ASSERT_TRUE(report->test_timeout(t, std::chrono::seconds(60)));
  // The zero byte is added through a counted string because a literal starting with it would
  // convert to an empty string. After it come an escape sequence, bytes that are not UTF-8, a CR
  // LF pair, a quote and a backslash.
  const std::string nasty = std::string(1, '\0') + "\x1b[31m\xff\xfe]]><?\r\n\"\\" + kFailureReport;
  // The report was made with show output on, so the passed result carries the awkward output as
  // well.
  for (K kind : {K::ok, K::failed, K::failed_with_message, K::ignored, K::time_limit}) {
    ASSERT_TRUE(report->test_result(t, outcome(kind, "msg \"x\"\n\x1b"), 1ns, nasty, stats));
  }
  stats.exec_time = 1ns;
  ASSERT_TRUE(report->run_finish(stats).ok());
  const std::string lines = log.all();
  if (machine_reports_test::kExternalTools) {
    // An empty string from jq_rejects means that nothing was refused. Without the tools the test
    // still checks that each call succeeds.
    EXPECT_EQ(jq_rejects(lines), "") << lines;
  }
}

}  // namespace
