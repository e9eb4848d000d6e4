// Whole runs of the sample suite as a child process: exit statuses, error
// lines, runner stops, fail fast with tests left running, the note line of
// tests failing together, many tests on many threads, and a failure that
// ends the process.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "selftests/platform/abi_names.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

platform::ChildOutput run_sample(const std::string& registry, std::vector<std::string> args,
                                 Env env = {}) {
  platform::Command cmd;
  cmd.program = ENGINE_SAMPLE_SUITE;
  cmd.args = std::move(args);
  cmd.env = std::move(env);
  cmd.env.emplace_back("HOOK_SAMPLE_REGISTRY", registry);
  auto result = platform::run_process(cmd, "");
  if (!result) {
    ADD_FAILURE() << result.error().error.describe();
    return {};
  }
  return result.value();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A runner stop: the failure report of the coordinating thread.
std::string stop_pattern(const std::string& message_regex) {
  return "\nthread 'main' \\(\\d+\\) panicked at runner/engine/[a-z_]+\\.cc:\\d+:\\d+:\n" +
         message_regex +
         "\nnote: run with `HOOKRUN_BACKTRACE=1` environment variable to display a backtrace\n";
}

const Env unstable = {{"HOOKRUN_BOOTSTRAP", "1"}};

TEST(Process, ExitStatusesErrorLinesAndStops) {
  struct Case {
    const char* what;
    std::string registry;
    std::vector<std::string> args;
    Env env;
    int code;
    std::string stdout_has;      // a part of standard output
    std::string stderr_matches;  // a regular expression for all of standard error
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"all pass", "pass", {}, {}, 0, "test result: ok. 3 passed; 0 failed", ""},
      {"a failure", "mixed", {"--test-threads", "1"}, {}, 101, "test result: FAILED. 2 passed; 1 failed", ""},
      {"nothing registered", "empty", {}, {}, 0, "\nrunning 0 tests\n", ""},
      {"one registered", "one", {}, {}, 0, "\nrunning 1 test\n", ""},
      {"nothing selected", "pass", {"no_such_test"}, {}, 0, "3 filtered out", ""},
      {"help", "pass", {"--help"}, {}, 0, "Usage: ", ""},
      {"option error", "pass", {"--bogus"}, {}, 101, "", "error: Unrecognized option: 'bogus'\n"},
      {"thread-count setting 0", "pass", {}, {{"HOOKRUN_TEST_THREADS", "0"}}, 101, "",
       stop_pattern("HOOKRUN_TEST_THREADS is `0`, should be a positive integer\\.")},
      {"thread-count setting not a number", "pass", {}, {{"HOOKRUN_TEST_THREADS", "two"}}, 101, "",
       stop_pattern("HOOKRUN_TEST_THREADS is `two`, should be a positive integer\\.")},
      {"the option wins over the setting", "pass", {"--test-threads", "2"}, {{"HOOKRUN_TEST_THREADS", "0"}},
       0, "3 passed", ""},
      {"the setting", "pass", {}, {{"HOOKRUN_TEST_THREADS", "+2"}}, 0, "3 passed", ""},
      {"a stop from the command line", "pass", {"-Z", "unstable-options"},
       {{"HOOKRUN_BOOTSTRAP", "1"}, {"HOOKRUN_SHUFFLE_SEED", "x"}}, 101, "",
       stop_pattern("HOOKRUN_SHUFFLE_SEED is `x`, should be a number\\.")},
      {"log file that cannot be created, listing", "pass",
       {"--list", "--logfile", "/nonexistent-dir/log"}, {}, 101, "warning: `--logfile` is deprecated",
       SELFTESTS_ON_WINDOWS
           ? "error: io error when listing tests: NotFound: CreateFileW /nonexistent-dir/log: .* \\(os error 3\\)\n"
           : "error: io error when listing tests: NotFound: open /nonexistent-dir/log: No such file or "
             "directory \\(os error 2\\)\n"},
      {"log file that cannot be created, run", "pass", {"--logfile", "/nonexistent-dir/log"}, {}, 101,
       "", std::string("error: io error when listing tests: NotFound: ") +
               (SELFTESTS_ON_WINDOWS ? "CreateFileW" : "open") + " /nonexistent-dir/log: .*\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    platform::ChildOutput out = run_sample(c.registry, c.args, c.env);
    EXPECT_EQ(out.code, c.code) << c.what << "\n" << out.out << out.err;
    EXPECT_NE(out.out.find(c.stdout_has), std::string::npos) << c.what << "\n" << out.out;
    EXPECT_TRUE(std::regex_match(out.err, std::regex(c.stderr_matches))) << c.what << "\n"
                                                                         << out.err;
    if (c.code == 101 && !c.stderr_matches.empty()) {
      EXPECT_EQ(out.out.find("running"), std::string::npos) << c.what << ": no run after an error";
    }
  }
}

TEST(Process, LogFileHoldsOneLinePerResult) {
  auto dir = platform::create_temp_dir();
  ASSERT_TRUE(dir);
  const std::string log = platform::join_path(dir.value(), "run.log");
  platform::ChildOutput out = run_sample("mixed", {"--logfile", log, "--test-threads", "1"});
  EXPECT_EQ(out.code, 101);
  EXPECT_EQ(out.out.rfind("warning: `--logfile` is deprecated\nrunning 3 tests\n", 0), 0u)
      << out.out;
  auto text = platform::read_file(log);
  ASSERT_TRUE(text);
  EXPECT_EQ(text.value(), "ok a_passes\nfailed b_fails\nok c_passes\n");
  platform::remove_dir_all(dir.value());
}

TEST(Process, FailFastEndsTheProcessWithATestStillRunning) {
  // a_blocks_forever never returns; the process must end anyway.
  for (const char* threads : {"1", "2"}) {
    std::vector<std::string> args = {"-Z", "unstable-options", "--fail-fast", "--test-threads",
                                     threads};
    if (std::string(threads) == "1") args.push_back("--skip=blocks");
    platform::ChildOutput out = run_sample("fail_fast", args, unstable);
    EXPECT_EQ(out.code, 101) << out.out << out.err;
    EXPECT_NE(out.out.find("0 passed; 1 failed"), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find("never_started"), std::string::npos) << out.out;
  }
}

// Two tests keep a folder each and fail fast reports one: only that one's
// folder is left, whichever it is, and whether the other failed too or is
// still running. Both have kept theirs before either goes on.
TEST(Process, FailFastKeepsOnlyWhatItReports) {
  for (const char* registry : {"keep_one_blocks", "keep_both_fail"}) {
    SCOPED_TRACE(registry);
    auto tmp = platform::create_temp_dir();
    ASSERT_TRUE(tmp.ok()) << tmp.error().describe();
    platform::ChildOutput out =
        run_sample(registry, {"-Z", "unstable-options", "--fail-fast", "--test-threads", "2"},
                   {{"HOOKRUN_BOOTSTRAP", "1"},
                    {"TMPDIR", tmp.value()},
                    {"TMP", tmp.value()},
                    {"TEMP", tmp.value()}});
    EXPECT_EQ(out.code, 101) << out.out << out.err;
    EXPECT_NE(out.out.find("0 passed; 1 failed"), std::string::npos) << out.out;
    EXPECT_EQ(count(out.out, "\nkept "), 1u) << out.out;
    auto left = platform::list_dir(tmp.value());
    ASSERT_TRUE(left.ok()) << left.error().describe();
    ASSERT_EQ(left.value().size(), 1u) << testing::PrintToString(left.value()) << out.out;
    const std::string kept = platform::join_path(tmp.value(), left.value()[0]);
    EXPECT_NE(out.out.find("\nkept " + kept + "\n"), std::string::npos) << out.out;
    platform::remove_dir_all(tmp.value());
  }
}

TEST(Process, TestsFailingTogetherShareOneNoteLine) {
  platform::ChildOutput out = run_sample("together", {"--test-threads", "6"});
  EXPECT_EQ(out.code, 101);
  EXPECT_EQ(count(out.out, "failed together\n"), 6u) << out.out;
  EXPECT_EQ(count(out.out, "note: run with `HOOKRUN_BACKTRACE=1`"), 1u) << out.out;
  // Each report stayed whole: header, message, and nothing between.
  EXPECT_EQ(count(out.out, "panicked at sample\\suite.cc:9:5:\nfailed together\n"), 6u) << out.out;
}

TEST(Process, BacktraceSettingReplacesTheNote) {
  platform::ChildOutput out =
      run_sample("mixed", {"--test-threads", "1"}, {{"HOOKRUN_BACKTRACE", "1"}});
  EXPECT_EQ(out.code, 101);
  EXPECT_EQ(out.out.find("note: run with"), std::string::npos) << out.out;
  // The short form holds the test's own frame only: the failed check's
  // frames above it and the runner's below it are cut off.
  const std::string head = "sample failure\nstack backtrace:\n";
  const std::size_t at = out.out.find(head);
  ASSERT_NE(at, std::string::npos) << out.out;
  const std::size_t begin = at + head.size();
  const std::string frames = out.out.substr(begin, out.out.find("\n\n", begin) + 1 - begin);
  EXPECT_EQ(count(frames, "\n"), 1u) << frames;
  EXPECT_EQ(frames.rfind("   0: ", 0), 0u) << frames;
}

// Hundreds of tests on as many threads, run after run: each run ends on its
// own with every test reported, each test's line in its own captured output
// under its own thread name. Under Wine, thread-local objects that need
// destroying made a few runs in a hundred crash or hang.
TEST(Process, ManyThreadsReportEveryTestInEveryRun) {
  constexpr int runs = 20;
  constexpr int tests = 300;
  const std::vector<std::string> args = {"--test-threads", std::to_string(tests), "--show-output"};
  for (int run = 0; run < runs; ++run) {
    platform::ChildOutput out = run_sample("many", args);
    ASSERT_EQ(out.code, 0) << "run " << run << "\n" << out.out << out.err;
    ASSERT_NE(out.out.find("test result: ok. 300 passed; 0 failed;"), std::string::npos)
        << "run " << run << "\n"
        << out.out;
    for (int i = 0; i < tests; ++i) {
      const std::string digits = std::to_string(i);
      std::string name = "many_";
      name.append(3 - digits.size(), '0');
      name += digits;
      std::string block = "---- ";
      block += name;
      block += " stdout ----\nprinted by ";
      block += name;
      block += "\n\n";
      ASSERT_EQ(count(out.out, block), 1u) << "run " << run << "\n" << out.out;
    }
  }
}

// Like every setting, a backtrace setting that is not valid Unicode counts as
// absent. A child's environment is given as Unicode on Windows, so there the
// console helper's settings check gives one an unpaired surrogate.
TEST(Process, BacktraceSettingThatIsNotUtf8CountsAsAbsent) {
  if (SELFTESTS_ON_WINDOWS) GTEST_SKIP() << "no way to hand a child bytes that are not Unicode";
  platform::ChildOutput out =
      run_sample("mixed", {"--test-threads", "1"}, {{"HOOKRUN_BACKTRACE", "full\xFF"}});
  EXPECT_EQ(out.code, 101);
  EXPECT_NE(out.out.find("note: run with `HOOKRUN_BACKTRACE=1`"), std::string::npos) << out.out;
  EXPECT_EQ(out.out.find("stack backtrace:"), std::string::npos) << out.out;
}

// A failure that ends the process: the output the test printed comes first,
// then the failure report on standard error, with capture on or off.
// An interrupt that comes while a large report is being written stops it:
// after the signal come at most the bytes the pipe held and the one piece
// under way, not the rest of the report. The reader takes the first 256 KiB
// of the report of a test's 8 MiB of output, so the report is under way and
// the suite waits on the full pipe; then it sends SIGTERM and counts what
// else comes.
TEST(Process, AnInterruptStopsAReportUnderWay) {
  if (SELFTESTS_ON_WINDOWS) GTEST_SKIP() << "a POSIX signal to a pipeline";
  auto dir = platform::create_temp_dir();
  ASSERT_TRUE(dir.ok()) << dir.error().describe();
  const std::string pid_file = platform::join_path(dir.value(), "pid");
  const std::string status_file = platform::join_path(dir.value(), "status");
  const std::string script =
      "ulimit -c 0\n"
      "{ /bin/sh -c 'echo $$ >\"$0\"; exec \"$1\"' \"$0\" \"$1\"; echo $? >\"$2\"; } |\n"
      "  { head -c 262144 >/dev/null; kill -TERM \"$(cat \"$0\")\"; wc -c; }\n";
  auto ran = platform::run_process({"/bin/sh",
                                    {"-c", script, pid_file, ENGINE_SAMPLE_SUITE, status_file},
                                    {{"HOOK_SAMPLE_REGISTRY", "large_report"},
                                     {"HOOKRUN_NOCAPTURE", "0"},
                                     {"HOOKRUN_BACKTRACE", "0"}}},
                                   "");
  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  EXPECT_EQ(ran.value().code, 0) << ran.value().err;
  const auto status = platform::read_file(status_file);
  platform::remove_dir_all(dir.value());
  ASSERT_TRUE(status.ok()) << status.error().describe();
  EXPECT_EQ(status.value(), "143\n") << "the suite ends by the signal";
  const std::size_t after = std::stoul(ran.value().out);
  EXPECT_LE(after, std::size_t{1} << 20) << "bytes of the report after the signal";
}

TEST(Process, FatalFailuresAreReported) {
  const std::string fatal_report =
      "\nthread '<unnamed>' \\(\\d+\\) panicked at <unknown>:0:0:\nthe process was terminated\n";
  const struct {
    const char* what;
    std::string registry;
    std::vector<std::string> args;
    std::string stdout_has;
    std::string stderr_has;  // a regular expression
  } cases[] = {
      // clang-format off
      {"captured", "fatal", {}, "captured before the fatal failure\n",
       "\nthread 'a_terminates' \\(\\d+\\) panicked at "},
      {"not captured", "fatal", {"--no-capture"}, "captured before the fatal failure\n",
       "\nthread 'a_terminates' \\(\\d+\\) panicked at "},
      {"while another thread reports", "fatal_during_report", {}, "", fatal_report},
      // A failure left on a helper thread: what it carries, on the test's thread.
      {"a check failed on a helper", "fatal_lost_check", {}, "lost on a helper\n",
       "\nthread 'a_loses_a_check' \\(\\d+\\) panicked at sample\\\\suite\\.cc:15:5:\n"
       "lost on a helper\n"},
      {"an exception on a helper", "fatal_lost_exception", {}, "",
       "\nthread 'a_loses_an_exception' \\(\\d+\\) panicked at <unknown>:0:0:\n"
       "thrown on a helper\n"},
      {"another value on a helper", "fatal_lost_value", {}, "",
       "\nthread 'a_loses_a_value' \\(\\d+\\) panicked at <unknown>:0:0:\n"
       "exception of type `" + platform_test::exception_type_name("int") + "`\n"},
      // clang-format on
  };
  for (const auto& c : cases) {
    platform::ChildOutput out = run_sample(c.registry, c.args);
    if (SELFTESTS_ON_WINDOWS) {
      EXPECT_EQ(out.code, 3) << c.what << ": abort's exit code";
    } else {
      EXPECT_EQ(out.code, std::nullopt) << c.what << ": ended by the abort signal, no exit code";
    }
    EXPECT_NE(out.out.find(c.stdout_has), std::string::npos) << c.what << "\n" << out.out;
    EXPECT_TRUE(std::regex_search(out.err, std::regex(c.stderr_has))) << c.what << "\n" << out.err;
  }
}

// A fatal failure ends early before it aborts: what the process owns, here
// the temporary directory the test made, is undone, with capture on or off.
TEST(Process, FatalFailureEndsEarlyFirst) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--no-capture"}}) {
    const platform::ChildOutput out = run_sample("fatal_owning_dir", args);
    const std::string what = args.empty() ? "captured" : "not captured";
    const std::size_t at = out.out.find("owns ");
    ASSERT_NE(at, std::string::npos) << what << "\n" << out.out;
    const std::string dir = out.out.substr(at + 5, out.out.find('\n', at) - at - 5);
    const auto there = platform::exists(dir);
    ASSERT_TRUE(there.ok()) << there.error().describe();
    EXPECT_FALSE(there.value()) << what << ": " << dir << " is left";
    if (there.value()) platform::remove_dir_all(dir);
    EXPECT_TRUE(std::regex_search(out.err, std::regex("thread 'a_terminates_owning_a_dir' "
                                                      "\\(\\d+\\) panicked at ")))
        << what << "\n"
        << out.err;
  }
}

}  // namespace
