// The run: event order with one and several threads, fail fast, the
// long-running notice, capture across threads, the thread limit, the
// run driver's statistics and log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "recording_report.h"
#include "runner/capture/capture.h"
#include "runner/capture/failure.h"
#include "runner/engine/listing.h"
#include "runner/engine/run_driver.h"
#include "runner/engine/scheduler.h"

namespace {

using engine_test::RecordingReport;
using runner::CompletedTest;
using runner::RunOptions;
using runner::TestDescriptor;
using namespace runner::engine;
using namespace std::chrono_literals;

// ---- test functions (plain function pointers, so their state is global)

std::atomic<int> g_calls{0};
// Calls of overlaps that have entered and not yet left. Each way out of that function must take
// one off, or later groups would push the maximum past the real number.
std::atomic<int> g_active{0};
// Highest value g_active has reached, raised by overlaps and compared with the thread count after
// the run.
std::atomic<int> g_max_active{0};

// std::nullopt is how a test function reports success; a returned string, as in fails_with_text,
// is a failure.
std::optional<std::string> passes() {
  ++g_calls;
  return std::nullopt;
}

// Has no return after the call, so it relies on runner::fail never coming back normally.
std::optional<std::string> fails() {
  ++g_calls;
  runner::fail("boom", {"t.cc", 1, 1});
}

std::optional<std::string> fails_with_text() {
  ++g_calls;
  return std::string("returned failure");
}

// Counts how many tests run at the same moment. The tests arrive in groups
// of three and each waits until its whole group has arrived, so three run
// side by side whenever the scheduler keeps its three threads busy (the
// number of such tests is a multiple of three). Should it not, the wait gives
// up after a bound far beyond any start-up and the test fails, not hangs.
constexpr int overlap_group = 3;
std::atomic<int> g_arrived{0};
std::optional<std::string> overlaps() {
  ++g_calls;
  int now = ++g_active;
  int seen = g_max_active.load();
  // Raises the maximum without a lock. A failed exchange, spurious ones included, reloads seen
  // with the current maximum, so the loop ends once this value is stored or another thread has
  // stored one at least as high.
  while (now > seen && !g_max_active.compare_exchange_weak(seen, now)) {
  }
  // Counted only after g_active has gone up. Nobody in a group can leave before its third arrival,
  // so the last of the three to enter is certain to see all three active.
  const int arrival = ++g_arrived;
  // Rounds the arrival up to the next multiple of three: arrivals 1, 2 and 3 give 3, while arrival
  // 4 gives (4 + 2) / 3 * 3 = 6 and so waits for the second group.
  const int group_complete = (arrival + overlap_group - 1) / overlap_group * overlap_group;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (g_arrived.load() < group_complete) {
    if (std::chrono::steady_clock::now() > give_up) {
      --g_active;
      return std::string("the rest of its group never started");
    }
    std::this_thread::yield();
  }
  --g_active;
  return std::nullopt;
}

// Blocks until released; counts when it has left, so a test can wait for
// threads the run left behind.
std::atomic<bool> g_release{false};
// Raised as the function's last step before returning, and polled by the fail-fast test to learn
// that the abandoned thread is past its use of g_release.
std::atomic<int> g_blocked_done{0};
std::optional<std::string> blocks_until_released() {
  while (!g_release.load()) std::this_thread::sleep_for(1ms);
  ++g_blocked_done;
  return std::nullopt;
}

std::optional<std::string> sleeps_150ms() {
  std::this_thread::sleep_for(150ms);
  return std::nullopt;
}

std::optional<std::string> prints_from_helper_thread() {
  // Printed before the helper starts, and the helper is joined before the return, so the order of
  // the two lines is fixed and can be compared exactly.
  runner::print_out("from the test\n");
  runner::ScopedThread helper([] { runner::print_out("from a helper\n"); });
  helper.join();
  return std::nullopt;
}

std::optional<std::string> helper_thread_fails() {
  runner::ScopedThread helper([] { runner::fail("helper check", {"t.cc", 5, 3}); });
  // The function itself would return success, so the helper's failure can only reach the test
  // through this join. The print below is a tripwire: its text in the output would mean that join
  // returned normally.
  helper.join();
  runner::print_out("not reached\n");
  return std::nullopt;
}

// A plain string, unlike the atomics: the test thread writes it and the fixture's thread reads it
// only after the run has ended.
std::string g_name_seen;
std::optional<std::string> records_thread_name() {
  g_name_seen = runner::current_thread_name();
  return std::nullopt;
}

struct BenchCounter {
  int calls = 0;
};
std::optional<std::string> bench_fn(runner::Bencher& b) {
  // Counts calls of the benchmark function, not iterations, so the expected totals don't depend on
  // how often iter repeats its callback.
  ++g_calls;
  BenchCounter c;
  // The lambda captures nothing and gets its state through the context pointer. That state lives
  // on this stack frame, so it is valid only until bench_fn returns.
  b.iter([](void* ctx) { ++static_cast<BenchCounter*>(ctx)->calls; }, &c);
  return std::nullopt;
}

// ---- fixture

TestDescriptor test(const char* name, runner::TestFn fn) {
  // Fields not set here keep their defaults; tests that need ignore or an expected failure set it
  // on the returned copy.
  TestDescriptor d;
  d.name = name;
  d.kind = runner::TestKind::integration;
  d.test_fn = fn;
  return d;
}

// GoogleTest builds a new fixture object for each test, so the members start fresh every time. The
// globals used by the test functions do not, which is why SetUp resets them.
class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    g_active = 0;
    g_max_active = 0;
    g_arrived = 0;
    // Left true by an earlier test, this would let blocks_until_released return at once and spoil
    // the tests that depend on it blocking.
    g_release = false;
    g_blocked_done = 0;
  }

  // Runs through the run driver, as the main entry does.
  RunEnd run(const std::vector<TestDescriptor>& tests, std::size_t threads,
             const RunOptions& opts = RunOptions()) {
    // Only the thread count is overwritten; a notice period, stack size or spawn function that the
    // test put into config beforehand stays in force.
    config.threads = threads;
    RunDriver driver(report, log);
    selection = select_for_run(opts, tests);
    RunEnd end = run_tests(opts, selection, driver, config);
    // Copied out because the driver ends with this call, and copied for a run that stopped with an
    // error too.
    stats = driver.stats();
    return end;
  }

  // Says that the run came to its end, not that its tests passed: runs with failed tests are
  // expected to be ok as well.
  static bool ok(const RunEnd& end) { return end.ok(); }

  // Collects events over all runs within one test, so tests that call run more than once replace
  // or clear it in between.
  RecordingReport report;
  RunConfig config;
  Selection selection;  // the statistics point into it
  platform::FileWriter* log = nullptr;
  runner::RunStats stats;
};

// With one thread the whole event list is predictable and is compared exactly. The failing test in
// the middle shows that, without fail fast, the next test still starts and the run still ends ok.
TEST_F(Scheduler, OneThreadRunsInRegistryOrderEachStartBeforeItsResult) {
  std::vector<TestDescriptor> tests = {test("a", passes), test("b", fails_with_text),
                                       test("c", passes)};
  ASSERT_TRUE(ok(run(tests, 1)));
  EXPECT_EQ(report.events,
            (std::vector<std::string>{"run_start 3", "start a", "result a ok", "start b",
                                      "result b failed", "start c", "result c ok"}));
  EXPECT_EQ(stats.total, 3u);
  EXPECT_EQ(stats.passed, 2u);
  EXPECT_EQ(stats.failed, 1u);
  EXPECT_EQ(report.seen_counted, (std::vector<std::size_t>{0, 1, 2}))
      << "each result sees the statistics before its own test";
}

TEST_F(Scheduler, SeveralThreadsRunEveryTestOnceAndNeverMoreAtATime) {
  std::vector<TestDescriptor> tests;
  const char* names[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"};
  // Nine tests make three full groups of overlap_group; a number that is no multiple of three
  // would leave the last group waiting until it gives up.
  for (const char* n : names) tests.push_back(test(n, overlaps));
  ASSERT_TRUE(ok(run(tests, 3)));
  EXPECT_EQ(g_calls.load(), 9);
  EXPECT_EQ(g_max_active.load(), 3) << "three side by side, never more";
  EXPECT_EQ(report.only("start").size(), 9u);
  EXPECT_EQ(report.only("result").size(), 9u);
  // Across tests the order is up to the threads, so only each test's own start and result are
  // compared. A missing start yields end(), which is not less than anything in the list, so it
  // fails here too.
  for (const char* n : names) {
    auto start = std::find(report.events.begin(), report.events.end(), std::string("start ") + n);
    auto result =
        std::find(report.events.begin(), report.events.end(), std::string("result ") + n + " ok");
    EXPECT_LT(start, result) << n;
  }
  EXPECT_EQ(stats.passed, 9u);
}

TEST_F(Scheduler, EmptyAndSingleEntryRegistries) {
  // One thread and more threads than there are tests must give the same events.
  for (std::size_t threads : {1u, 4u}) {
    report = RecordingReport();
    ASSERT_TRUE(ok(run({}, threads)));
    EXPECT_EQ(report.events, std::vector<std::string>{"run_start 0"});

    report = RecordingReport();
    ASSERT_TRUE(ok(run({test("only", passes)}, threads)));
    EXPECT_EQ(report.events,
              (std::vector<std::string>{"run_start 1", "start only", "result only ok"}));
  }
}

TEST_F(Scheduler, FilteredOutCountAndIgnoredTests) {
  // Three different fates: a_skip_me is dropped by the selection and counted as filtered out, b
  // runs, and c stays selected but is only reported as ignored. That leaves one call in g_calls.
  std::vector<TestDescriptor> tests = {test("a_skip_me", passes), test("b", passes),
                                       test("c", passes)};
  tests[2].ignore = true;
  RunOptions opts;
  opts.skip = {"skip"};
  ASSERT_TRUE(ok(run(tests, 2, opts)));
  EXPECT_EQ(stats.filtered_out, 1u);
  EXPECT_EQ(stats.ignored, 1u);
  EXPECT_EQ(g_calls.load(), 1) << "an ignored test's function is never called";
  EXPECT_EQ(report.only("result c").front(), "result c ignored");
}

TEST_F(Scheduler, FailFastWithOneThreadStartsNothingAfterTheFailure) {
  RunOptions opts;
  opts.fail_fast = true;
  std::vector<TestDescriptor> tests = {test("a", passes), test("b", fails), test("c", passes)};
  ASSERT_TRUE(ok(run(tests, 1, opts)));
  // The start event still announces all three selected tests, although c gets neither a start nor
  // a result.
  EXPECT_EQ(report.events, (std::vector<std::string>{"run_start 3", "start a", "result a ok",
                                                     "start b", "result b failed"}));
  EXPECT_EQ(g_calls.load(), 2);
  EXPECT_EQ(stats.passed + stats.failed, 2u);
}

TEST_F(Scheduler, FailFastWithSeveralThreadsLeavesRunningTestsUnreported) {
  RunOptions opts;
  opts.fail_fast = true;
  std::vector<TestDescriptor> tests = {test("a_blocks", blocks_until_released),
                                       test("b_fails", fails), test("c", passes),
                                       test("d", passes)};
  // Two threads are taken by a_blocks and b_fails, so b's failure is the first result. The run has
  // to return while a_blocks is still blocked: g_release is set only further down, so a run that
  // waited for it would hang here.
  ASSERT_TRUE(ok(run(tests, 2, opts)));
  EXPECT_EQ(report.events, (std::vector<std::string>{"run_start 4", "start a_blocks",
                                                     "start b_fails", "result b_fails failed"}));
  // blocks_until_released does not touch g_calls, so the one call is b_fails.
  EXPECT_EQ(g_calls.load(), 1) << "c and d never started";
  // The left-behind test goes on; let it end before its state goes away.
  g_release = true;
  while (g_blocked_done.load() == 0) std::this_thread::sleep_for(1ms);
}

// Lets the slow tests end only once both notices have been handed on, so
// when notices come does not depend on the machine's speed.
class ReleasingReport final : public RecordingReport {
 public:
  runner::Status test_timeout(const TestDescriptor& d, runner::Duration period) override {
    // Recorded first, so that the count below includes the present notice; the other way round,
    // the second notice would not release the tests.
    runner::Status s = RecordingReport::test_timeout(d, period);
    if (only("timeout").size() == 2) g_release = true;
    return s;
  }
};

TEST_F(Scheduler, LongRunningNoticeOncePerSlowTestWithSeveralThreads) {
  config.notice_period = 100ms;
  std::vector<TestDescriptor> tests = {test("fast", passes), test("slow_1", blocks_until_released),
                                       test("slow_2", blocks_until_released)};
  // Should the notices never come, the slow tests end anyway and the
  // expectations below fail instead of the test hanging.
  std::thread fallback([] {
    // Waits at most 500 times 10 ms, about five seconds, and stops early once the report has
    // released the tests.
    for (int i = 0; i < 500 && !g_release.load(); ++i) std::this_thread::sleep_for(10ms);
    g_release = true;
  });
  ReleasingReport releasing;
  // The fixture's run method always uses its own report, so this test builds the driver itself.
  RunDriver driver(releasing, nullptr);
  config.threads = 3;
  // The temporary selection lives until this statement ends, which covers the run. The driver's
  // statistics point into it and are therefore not read afterwards.
  RunEnd end = run_tests(RunOptions(), select_for_run(RunOptions(), tests), driver, config);
  // Joined before the first assertion that can leave the test: destroying a std::thread that is
  // still joinable would end the whole program.
  fallback.join();
  ASSERT_TRUE(ok(end));
  EXPECT_EQ(releasing.only("timeout"),
            (std::vector<std::string>{"timeout slow_1", "timeout slow_2"}));
  // The notice carries the configured period, not the time the test has really been running.
  EXPECT_EQ(releasing.notice_periods, (std::vector<runner::Duration>{100ms, 100ms}));
  for (const char* n : {"slow_1", "slow_2"}) {
    auto& ev = releasing.events;
    auto notice = std::find(ev.begin(), ev.end(), std::string("timeout ") + n);
    auto result = std::find(ev.begin(), ev.end(), std::string("result ") + n + " ok");
    EXPECT_LT(notice, result) << n;
  }
}

TEST_F(Scheduler, NoNoticeWithOneThread) {
  config.notice_period = 10ms;
  // The slow test lasts fifteen notice periods, so a notice would have been due if one thread gave
  // any.
  ASSERT_TRUE(ok(run({test("slow", sleeps_150ms), test("fast", passes)}, 1)));
  EXPECT_TRUE(report.only("timeout").empty());
}

TEST_F(Scheduler, CaptureReachesThreadsTheTestStarts) {
  // Needed before the helper starts, since the test expects output printed on that thread to land
  // in the output of the test that started it.
  runner::install_thread_start_hook();
  ASSERT_TRUE(ok(run({test("prints", prints_from_helper_thread)}, 2)));
  ASSERT_EQ(report.outputs.size(), 1u);
  EXPECT_EQ(report.outputs[0], "from the test\nfrom a helper\n");
}

TEST_F(Scheduler, AFailureOnAHelperThreadFailsTheTestThatJoinsIt) {
  runner::install_thread_start_hook();
  // The same function runs twice: plainly, where the helper's failure makes the test fail, and
  // with that failure expected by its message, where it makes the test pass.
  TestDescriptor expects = test("b_expects_it", helper_thread_fails);
  expects.expect_failure = runner::ExpectFailure::yes_with_message;
  expects.expected_message = "helper check";
  ASSERT_TRUE(ok(run({test("a_fails", helper_thread_fails), expects}, 2)));
  EXPECT_EQ(report.only("result a_fails").front(), "result a_fails failed");
  EXPECT_EQ(report.only("result b_expects_it").front(), "result b_expects_it ok");
  for (const std::string& out : report.outputs) {
    EXPECT_NE(out.find("\nthread '<unnamed>' ("), std::string::npos) << out;
    EXPECT_NE(out.find(") panicked at t.cc:5:3:\nhelper check\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("not reached"), std::string::npos) << out;
  }
}

TEST_F(Scheduler, AtTheThreadLimitTheTestRunsOnTheCoordinatingThread) {
  // Names the thread that calls run, so that records_thread_name can show the test ran on it and
  // not on a new one.
  runner::set_current_thread_name("main");
  int spawns = 0;
  config.spawn = [&](const std::string&, std::size_t,
                     const std::function<void()>&) -> platform::Result<platform::Thread> {
    ++spawns;
    // This error kind is what makes the scheduler fall back to its own thread; the next test
    // returns an error without setting the kind and gets a stopped run.
    platform::Error e;
    e.kind = platform::ErrorKind::would_block;
    e.call = "pthread_create";
    return e;
  };
  for (std::size_t threads : {1u, 2u}) {
    report = RecordingReport();
    ASSERT_TRUE(ok(run({test("here", records_thread_name), test("b", passes)}, threads)));
    EXPECT_EQ(g_name_seen, "main");
    EXPECT_EQ(report.only("result").size(), 2u);
  }
  // Two tests in each of two runs: a refused spawn does not stop the scheduler from trying again
  // for the next test.
  EXPECT_EQ(spawns, 4);
}

TEST_F(Scheduler, OtherSpawnFailuresStopTheRunner) {
  config.spawn = [](const std::string&, std::size_t,
                    const std::function<void()>&) -> platform::Result<platform::Thread> {
    platform::Error e;
    e.call = "pthread_create";
    e.os_code = 22;
    e.message = "Invalid argument";
    return e;
  };
  for (std::size_t threads : {1u, 2u}) {
    RunEnd end = run({test("a", passes)}, threads);
    ASSERT_FALSE(end.ok());
    // A run can end with a RunnerStop, as here, or with a platform::Error, as when the report
    // fails; the two are told apart by the type held in the variant.
    ASSERT_TRUE(std::holds_alternative<runner::RunnerStop>(end.error()));
    EXPECT_EQ(std::get<runner::RunnerStop>(end.error()).message,
              "failed to spawn thread to run test: pthread_create: Invalid argument (os error 22)");
  }
  // No fallback this time: the test function must not have run on the coordinating thread either.
  EXPECT_EQ(g_calls.load(), 0);
}

TEST_F(Scheduler, StackSizeAndNameReachTheSpawn) {
  config.stack_size = 123456;
  std::vector<std::pair<std::string, std::size_t>> spawned;
  config.spawn = [&](const std::string& name, std::size_t stack, std::function<void()> body) {
    spawned.emplace_back(name, stack);
    // Passes the call on to the real spawn after noting its arguments, so the test runs and
    // g_name_seen shows that the name reached the thread itself.
    return platform::spawn_thread(name, stack, std::move(body));
  };
  ASSERT_TRUE(ok(run({test("named_test", records_thread_name)}, 1)));
  EXPECT_EQ(spawned, (std::vector<std::pair<std::string, std::size_t>>{{"named_test", 123456}}));
  EXPECT_EQ(g_name_seen, "named_test");
}

TEST_F(Scheduler, ShuffleSeedReordersTestsButNotTheirNumbers) {
  // A sink that records the test numbers of the results.
  struct NumberSink final : EventSink {
    std::vector<std::string> order;
    std::vector<std::size_t> numbers;
    std::optional<std::uint64_t> seed;
    runner::Status filtered_out(std::size_t) override { return {}; }
    runner::Status run_start(std::size_t, std::optional<std::uint64_t> s) override {
      seed = s;
      return {};
    }
    runner::Status test_start(const TestDescriptor&) override { return {}; }
    runner::Status test_timeout(const TestDescriptor&, runner::Duration) override { return {}; }
    runner::Status test_result(CompletedTest r) override {
      // Copies the name, because the descriptor belongs to a temporary selection that is gone once
      // the run statement ends.
      order.push_back(r.desc->name);
      numbers.push_back(r.number);
      return {};
    }
  };
  std::vector<TestDescriptor> tests = {test("a", passes), test("b", passes), test("c", passes)};
  RunOptions opts;
  opts.shuffle_seed = 1;  // gives b, c, a (see the pinned orders)
  NumberSink sink;
  // One thread makes the order of results the order in which the tests were started.
  config.threads = 1;
  ASSERT_TRUE(ok(run_tests(opts, select_for_run(opts, tests), sink, config)));
  EXPECT_EQ(sink.seed, 1u);
  EXPECT_EQ(sink.order, (std::vector<std::string>{"b", "c", "a"}));
  // Numbers are places before the shuffle: b was 1, c was 2 and a was 0, listed here in the
  // shuffled order.
  EXPECT_EQ(sink.numbers, (std::vector<std::size_t>{1, 2, 0}));
}

// SetUp does not reset this one; the test below sets it to zero before each of its runs.
std::atomic<int> g_ended{0};
std::optional<std::string> counts_its_end() {
  ++g_ended;
  return std::nullopt;
}

TEST_F(Scheduler, ReportErrorEndsTheRunThere) {
  // Events count from zero. One thread gives run start, start a, result a, start b; two threads
  // give run start, two starts, then the first result. The failure thus hits a different call in
  // each run.
  report.fail_at = 3;  // the second test start with one thread, a result with two
  for (std::size_t threads : {1u, 2u}) {
    // Clears only the events, because replacing the whole report would also lose fail_at.
    report.events.clear();
    g_ended = 0;
    RunEnd end = run(
        {test("a", counts_its_end), test("b", counts_its_end), test("c", counts_its_end)}, threads);
    ASSERT_FALSE(end.ok());
    ASSERT_TRUE(std::holds_alternative<platform::Error>(end.error()));
    EXPECT_EQ(std::get<platform::Error>(end.error()).kind, platform::ErrorKind::broken_pipe);
    // Searching backwards from position 0 can match only at the very beginning, so this is a test
    // for the prefix.
    EXPECT_EQ(report.events.back().rfind("FAILED", 0), 0u);
    // The failed call is recorded too, which makes four, and the exact count shows that nothing
    // was reported after it.
    EXPECT_EQ(report.events.size(), 4u);
    // Tests already started may still be running; let them end.
    const int started = static_cast<int>(report.only("start").size());
    while (g_ended.load() < started) std::this_thread::sleep_for(1ms);
  }
}

TEST_F(Scheduler, BenchmarksRunAfterTestsOrAsTests) {
  TestDescriptor bench;
  bench.name = "a_bench";
  bench.bench_fn = bench_fn;
  std::vector<TestDescriptor> tests = {bench, test("b", passes)};

  RunOptions bench_only;  // --bench without --test
  bench_only.bench_benchmarks = true;
  bench_only.run_tests = false;
  ASSERT_TRUE(ok(run(tests, 2, bench_only)));
  // The benchmark comes first in the registry but last in the results, after the test, which is
  // reported as ignored because tests are switched off.
  EXPECT_EQ(report.only("result"),
            (std::vector<std::string>{"result b ignored", "result a_bench bench"}));
  EXPECT_EQ(stats.measured, 1u);
  EXPECT_EQ(g_calls.load(), 1) << "the test function of b is not called";

  report = RecordingReport();
  g_calls = 0;
  ASSERT_TRUE(ok(run(tests, 1)));  // without --bench a benchmark runs once as a test
  EXPECT_EQ(report.only("result"), (std::vector<std::string>{"result a_bench ok", "result b ok"}));
  // One call of bench_fn and one of passes.
  EXPECT_EQ(g_calls.load(), 2);
}

TEST_F(Scheduler, DriverStoresFailureNotesAfterTheReportAndWritesTheLog) {
  auto dir = platform::create_temp_dir();
  ASSERT_TRUE(dir) << dir.error().describe();
  // Removed only after the log files below are closed, on every path: Windows
  // (Wine, and volumes without POSIX deletion) keeps a deleted file's name
  // until its last handle goes, so the directory would stay behind.
  struct RemovedLast {
    std::string path;
    ~RemovedLast() { platform::remove_dir_all(path); }
  } scratch{dir.value()};
  const std::string path = platform::join_path(dir.value(), "run.log");
  auto file = platform::FileWriter::create(path);
  ASSERT_TRUE(file);
  // Points into the local file, which therefore has to outlive the run that writes through it.
  log = &file.value();

  // Its function succeeds although a failure is expected, which turns the result into a failure
  // with a note and without any output.
  TestDescriptor must_fail = test("b_must_fail", passes);
  must_fail.expect_failure = runner::ExpectFailure::yes;
  ASSERT_TRUE(ok(run({test("a", passes), must_fail}, 1)));
  ASSERT_EQ(report.outputs.size(), 2u);
  EXPECT_EQ(report.outputs[1], "") << "the report sees the output without the note";
  ASSERT_EQ(stats.failures.size(), 1u);
  EXPECT_EQ(stats.failures[0].second, "note: test did not panic as expected");
  ASSERT_EQ(stats.not_failures.size(), 1u);

  auto text = platform::read_file(path);
  ASSERT_TRUE(text);
  // Read while the writer is still open, so the lines must reach the file without waiting for a
  // close. A failure's reason stands before the test's name.
  EXPECT_EQ(text.value(), "ok a\nfailed: test did not panic as expected b_must_fail\n");

  // The log line comes before the report: a failing report still leaves it.
  report = RecordingReport();
  // Run start is event 0, the test's start is 1 and its result is 2.
  report.fail_at = 2;  // the first result
  auto again = platform::FileWriter::create(path);
  ASSERT_TRUE(again);
  log = &again.value();
  EXPECT_FALSE(ok(run({test("a", passes)}, 1)));
  text = platform::read_file(path);
  ASSERT_TRUE(text);
  // Only the new line is there, so creating the file again has also emptied it of the first run's
  // text.
  EXPECT_EQ(text.value(), "ok a\n");
}

TEST_F(Scheduler, ListingCountsAndLogsTheSelection) {
  std::vector<TestDescriptor> tests = {test("a", passes), test("b_ignored", passes),
                                       test("skip_me", passes)};
  tests[1].ignore = true;
  TestDescriptor bench;
  bench.name = "c_bench";
  bench.bench_fn = bench_fn;
  tests.push_back(bench);
  RunOptions opts;
  opts.skip = {"skip"};
  ASSERT_TRUE(list_tests(opts, tests, report, nullptr).ok());
  // The skipped test is not listed, while the ignored one is; the leading 2 in the summary counts
  // a and b_ignored.
  EXPECT_EQ(report.events, (std::vector<std::string>{
                               "discovery_start", "discovered a test", "discovered b_ignored test",
                               "discovered c_bench benchmark", "discovery_finish 2 1 1"}));
  // Listing must not call any test or benchmark function.
  EXPECT_EQ(g_calls.load(), 0);
}

}  // namespace
