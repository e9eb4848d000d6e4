// How a test's end becomes its outcome, and the log lines that record it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/platform.h"
#include "runner/capture/capture.h"
#include "runner/capture/failure.h"
#include "runner/engine/log_lines.h"
#include "runner/engine/run_test.h"

namespace {

using runner::CompletedTest;
using runner::ExpectFailure;
using runner::TestDescriptor;
using runner::TestOutcome;
using Kind = runner::TestOutcome::Kind;
using namespace runner::engine;
using namespace std::chrono_literals;

// Builds the descriptor that the tests below vary. The path, line and column become the
// "src\t.cc:12:4" of the settled messages, and an empty path makes that location disappear. The
// integration kind decides which pair of time limits applies, so a test that sets limits for
// another kind has to change it first.
TestDescriptor desc(ExpectFailure mode, const char* expected = nullptr,
                    const char* path = "src\\t.cc") {
  TestDescriptor d;
  d.name = "t";
  d.source_path = path;
  d.start_line = 12;
  d.start_col = 4;
  d.expect_failure = mode;
  d.expected_message = expected;
  d.kind = runner::TestKind::integration;
  return d;
}

// Covers each way a test can end against each failure expectation. With a plain `yes`, a thrown
// value of another type satisfies the expectation just as text does; with `yes_with_message` it
// cannot, because there is no text to search.
TEST(Outcome, ExpectedFailureModes) {
  // Has to agree with the path, line and column that desc fills in.
  const std::string not_failed = "test did not panic as expected at src\\t.cc:12:4";
  struct Case {
    const char* what;
    TestDescriptor d;
    TestEnd end;
    Kind kind;
    std::string message;
  };
  // An empty message is compared too, so a plain failure must leave the outcome without text. In
  // the missing-text row the payload's quotes, newline, tab and backslash come back escaped, which
  // keeps the payload on one line of the message.
  const Case cases[] = {
      {"plain, passes", desc(ExpectFailure::no), EndedOk{}, Kind::ok, ""},
      {"plain, fails", desc(ExpectFailure::no), TextPayload{"x"}, Kind::failed, ""},
      {"plain, throws", desc(ExpectFailure::no), NonTextPayload{"std::bad_alloc"}, Kind::failed,
       ""},
      {"must fail, passes", desc(ExpectFailure::yes), EndedOk{}, Kind::failed_with_message,
       not_failed},
      {"must fail, passes, no path", desc(ExpectFailure::yes, nullptr, ""), EndedOk{},
       Kind::failed_with_message, "test did not panic as expected"},
      {"must fail, fails", desc(ExpectFailure::yes), TextPayload{"x"}, Kind::ok, ""},
      {"must fail, throws", desc(ExpectFailure::yes), NonTextPayload{"int"}, Kind::ok, ""},
      {"expected text, passes", desc(ExpectFailure::yes_with_message, "boom"), EndedOk{},
       Kind::failed_with_message, not_failed},
      {"expected text found", desc(ExpectFailure::yes_with_message, "boom"),
       TextPayload{"a boom here"}, Kind::ok, ""},
      {"expected text missing", desc(ExpectFailure::yes_with_message, "bo\"om"),
       TextPayload{"say \"hi\"\n\tC:\\x"}, Kind::failed_with_message,
       "panic did not contain expected string\n"
       "      panic message: \"say \\\"hi\\\"\\n\\tC:\\\\x\"\n"
       " expected substring: \"bo\\\"om\""},
      {"expected text, not a text", desc(ExpectFailure::yes_with_message, "boom"),
       NonTextPayload{"std::runtime_error"}, Kind::failed_with_message,
       "expected panic with string value,\n"
       " found non-string value: `std::runtime_error`\n"
       "     expected substring: \"boom\""},
  };
  for (const Case& c : cases) {
    // Without time options or a measured time, the kind comes from the expectation alone.
    TestOutcome o = settle_outcome(c.d, c.end, std::nullopt, std::nullopt);
    EXPECT_EQ(o.kind, c.kind) << c.what;
    EXPECT_EQ(o.message, c.message) << c.what;
  }
}

// The expectation is settled first and the time limit is applied to that result. A test that fails
// as expected within 3 s would be ok, so the limit turns it into time_limit; one that has already
// failed keeps its more specific kind.
TEST(Outcome, TimeLimitOnlyTurnsOkIntoFailure) {
  runner::TimeOptions ensure;
  ensure.error_on_excess = true;  // integration: critical at 1000 ms
  // Copied so that both sets share the same thresholds and differ in error_on_excess alone.
  runner::TimeOptions report = ensure;
  report.error_on_excess = false;
  struct Case {
    const char* what;
    TestDescriptor d;
    TestEnd end;
    std::optional<runner::TimeOptions> time;
    runner::Duration took;
    Kind want;
  };
  // The limit is inclusive: 999 ms passes and exactly 1000 ms fails.
  const Case cases[] = {
      {"below critical", desc(ExpectFailure::no), EndedOk{}, ensure, 999ms, Kind::ok},
      {"at critical", desc(ExpectFailure::no), EndedOk{}, ensure, 1000ms, Kind::time_limit},
      {"above critical", desc(ExpectFailure::no), EndedOk{}, ensure, 3s, Kind::time_limit},
      {"report only", desc(ExpectFailure::no), EndedOk{}, report, 3s, Kind::ok},
      {"failed stays failed", desc(ExpectFailure::no), TextPayload{"x"}, ensure, 3s, Kind::failed},
      {"expected failure that came, too slow", desc(ExpectFailure::yes), TextPayload{"x"}, ensure,
       3s, Kind::time_limit},
      {"expected failure missing stays so", desc(ExpectFailure::yes), EndedOk{}, ensure, 3s,
       Kind::failed_with_message},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settle_outcome(c.d, c.end, c.time, c.took).kind, c.want) << c.what;
  }
}

TEST(Outcome, QuotedLiteralEscapesControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\0", 1), "\"\\0\""},
      {"\x1b[1m\x7f", "\"\\u{1b}[1m\\u{7f}\""},
      {"\xc2\x85", "\"\\u{85}\""},                 // U+0085, a C1 control
      {"caf\xc3\xa9 'x'", "\"caf\xc3\xa9 'x'\""},  // other text as it is
      {"\xc2\xa0", "\"\xc2\xa0\""},                // U+00A0 follows the C1 block
      {"\xc2\n\x85\xc2", "\"\xc2\\n\x85\xc2\""},   // invalid bytes as they are
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quoted_literal(in), want);
}

// Test functions for running one test on the calling thread.
// Passes once the monotonic clock has moved on: measurably longer than 1 ns
// even where the clock ticks coarsely (100 ns on Windows).
std::optional<std::string> passes_after_a_tick() {
  const auto start = platform::MonoClock::now();
  // Spins until the reading changes, so the run lasts no longer than it must to show a nonzero
  // time.
  while (platform::MonoClock::now() == start) {
  }
  return std::nullopt;
}
std::optional<std::string> returns_text() { return std::string("returned boom"); }
std::optional<std::string> throws_std() { throw std::runtime_error("boom"); }
// An int has no what() text, so the report can name nothing but its type.
std::optional<std::string> throws_int() { throw 7; }
// There is no return after the failure: the function relies on runner::fail never coming back.
std::optional<std::string> prints_and_fails() {
  runner::print_out("out line\n");
  runner::print_err("err line\n");
  runner::fail("checked boom", {"src\\t.cc", 30, 9});
}

// The job keeps a pointer to `d`, so the caller's descriptor must outlive every run of the job.
// Taking a non-const reference also stops a temporary from being passed.
TestJob job_for(TestDescriptor& d, runner::TestFn fn) {
  d.test_fn = fn;
  TestJob job;
  job.desc = &d;
  job.number = 3;
  return job;
}

TEST(RunHere, CapturesOutputAndTheFailureReport) {
  // The test body runs on this thread, so the name set here is the one the report header prints.
  runner::set_current_thread_name("runs_here");
  TestDescriptor d = desc(ExpectFailure::no);
  CompletedTest rec = run_test_here(job_for(d, prints_and_fails));
  EXPECT_EQ(rec.number, 3u);
  EXPECT_EQ(rec.outcome.kind, Kind::failed);
  EXPECT_FALSE(rec.exec_time) << "no time options, no time";
  // Both streams land in one buffer in the order they were written, followed by the report, which
  // starts with a blank line.
  const std::string head = "out line\nerr line\n\nthread 'runs_here' (" +
                           std::to_string(platform::current_thread_id()) +
                           ") panicked at src\\t.cc:30:9:\nchecked boom\n";
  // Compares the beginning alone, because what follows the message, such as the backtrace note,
  // depends on settings.
  EXPECT_EQ(rec.stdout_bytes.substr(0, head.size()), head);
  EXPECT_EQ(runner::current_capture(), nullptr) << "the capture target is removed afterwards";
}

// A thrown object does not count as text even when its what() is "boom". The report shows that
// text, yet an expected message of "boom" is still not met.
TEST(RunHere, OtherExceptionsFailWithTheirTypeAsPayload) {
  runner::set_current_thread_name("runs_here");
  struct Case {
    runner::TestFn fn;
    std::string report_line;
    std::string type;
  };
  const Case cases[] = {
      {throws_std, "std::runtime_error: boom", "std::runtime_error"},
      {throws_int, "exception of type `int`", "int"},
  };
  for (const Case& c : cases) {
    TestDescriptor plain = desc(ExpectFailure::no);
    CompletedTest rec = run_test_here(job_for(plain, c.fn));
    EXPECT_EQ(rec.outcome.kind, Kind::failed);
    // A plain throw carries no source position, so the report falls back to <unknown>:0:0.
    EXPECT_NE(rec.stdout_bytes.find(") panicked at <unknown>:0:0:\n" + c.report_line + "\n"),
              std::string::npos)
        << rec.stdout_bytes;

    TestDescriptor expects = desc(ExpectFailure::yes_with_message, "boom");
    rec = run_test_here(job_for(expects, c.fn));
    EXPECT_EQ(rec.outcome.kind, Kind::failed_with_message);
    EXPECT_NE(rec.outcome.message.find("found non-string value: `" + c.type + "`"),
              std::string::npos)
        << rec.outcome.message;
  }
}

// Returned text is matched like a failure message, "returned boom" containing "boom", but nothing
// is written to the captured output because no failure was raised.
TEST(RunHere, ReturnedTextCountsAsAFailureWithoutAReport) {
  TestDescriptor plain = desc(ExpectFailure::no);
  CompletedTest rec = run_test_here(job_for(plain, returns_text));
  EXPECT_EQ(rec.outcome.kind, Kind::failed);
  EXPECT_EQ(rec.stdout_bytes, "");
  TestDescriptor expects = desc(ExpectFailure::yes_with_message, "boom");
  EXPECT_EQ(run_test_here(job_for(expects, returns_text)).outcome.kind, Kind::ok);
}

TEST(RunHere, TimeOptionsMeasureAndEnsureTime) {
  TestDescriptor d = desc(ExpectFailure::no);
  // desc makes an integration test; the limits set below are those for unit tests.
  d.kind = runner::TestKind::unit;
  TestJob job = job_for(d, passes_after_a_tick);
  runner::TimeOptions time;
  time.unit = {runner::Duration(0), runner::Duration(1)};  // the run exceeds 1 ns
  job.time_options = time;
  CompletedTest rec = run_test_here(job);
  ASSERT_TRUE(rec.exec_time);
  EXPECT_EQ(rec.outcome.kind, Kind::ok) << "reporting time alone fails nothing";
  // Changes the options held by the job, so the same test that just passed now fails for exceeding
  // its limit.
  job.time_options->error_on_excess = true;
  EXPECT_EQ(run_test_here(job).outcome.kind, Kind::time_limit);
  job.capture = false;
  EXPECT_EQ(run_test_here(job).stdout_bytes, "");
}

// The name follows the result, and a time is added when one was measured.
TEST(LogLines, RunResultsAndListingEntries) {
  auto outcome = [](Kind k, std::string m = "") {
    TestOutcome o;
    o.kind = k;
    o.message = std::move(m);
    return o;
  };
  struct Case {
    TestOutcome o;
    std::optional<runner::Duration> t;
    std::string want;
  };
  // Times are rounded to three decimals: 1234567 us is 1.234567 s and prints as 1.235. A measured
  // zero still prints, unlike an absent time. The message goes in unescaped, so "why\nnot" spreads
  // one entry over two lines.
  const Case cases[] = {
      {outcome(Kind::ok), std::nullopt, "ok t_name\n"},
      {outcome(Kind::failed), std::nullopt, "failed t_name\n"},
      {outcome(Kind::failed_with_message, "why\nnot"), std::nullopt, "failed: why\nnot t_name\n"},
      {outcome(Kind::ignored), std::nullopt, "ignored t_name\n"},
      {outcome(Kind::time_limit), 1500ms, "failed (time limit exceeded) t_name <1.500s>\n"},
      {outcome(Kind::ok), 1234567us, "ok t_name <1.235s>\n"},
      {outcome(Kind::ok), 0ns, "ok t_name <0.000s>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_log_line(c.o, "t_name", c.t), c.want);
  EXPECT_EQ(list_log_line("test", "t_name"), "test t_name\n");
  EXPECT_EQ(list_log_line("benchmark", "b"), "benchmark b\n");
}

}  // namespace
