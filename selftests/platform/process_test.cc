// run_process against a helper child of ours: the contract every OS keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "selftests/platform/proc_info.h"
#include "selftests/platform/process_helper.h"

namespace {

using platform::ChildOutput;
using platform::Command;
using platform::ErrorKind;
using platform::ProcessError;
using platform::ProcessStage;
using platform_test::helper_cmd;
using platform_test::run_err;
using platform_test::run_ok;

// The one quoting of a Windows command line, which both the starts of the
// platform layer and the suite's replay scripts write: each row is one
// argument and what follows the program name for it.
TEST(WindowsArguments, QuotesEachArgumentSoItSplitsBackTheSame) {
  const struct {
    std::string arg;
    std::string written;
  } rows[] = {
      {"plain", " plain"},
      {"", " \"\""},
      {"two words", " \"two words\""},
      {"tab\there", " \"tab\there\""},
      {"line\nfeed", " \"line\nfeed\""},
      {"vertical\vtab", " \"vertical\vtab\""},
      {"q\"t", " \"q\\\"t\""},
      {"\"", " \"\\\"\""},
      {"end\\", " end\\"},
      {"end \\", " \"end \\\\\""},
      {"a\\\\b", " a\\\\b"},
      {"x\\\"y", " \"x\\\\\\\"y\""},
      {"x\\\\\"y", " \"x\\\\\\\\\\\"y\""},
      {"C:\\Program Files\\", " \"C:\\Program Files\\\\\""},
      {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", " \"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"100%&|<>^", " 100%&|<>^"},
  };
  std::vector<std::string> all;
  std::string together;
  for (const auto& row : rows) {
    EXPECT_EQ(platform::windows_arguments({row.arg}), row.written) << row.arg;
    all.push_back(row.arg);
    together += row.written;
  }
  // Arguments are written one after another, each on its own terms.
  EXPECT_EQ(platform::windows_arguments(all), together);
  EXPECT_EQ(platform::windows_arguments({}), "");
}

TEST(RunProcess, PassesEachArgumentUnchanged) {
  const std::vector<std::string> args = {"plain",
                                         "with blank",
                                         "",
                                         "\"quoted\"",
                                         "back\\slash\\",
                                         "it's",
                                         "line\nfeed",
                                         "tab\there",
                                         "gr\xC3\xBC\xC3\x9F",
                                         "\xF0\x9F\x98\x80",
                                         "*",
                                         "$HOME",
                                         "%PATH%",
                                         "; exit 9"};
  std::vector<std::string> argv = {"args"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOutput out = run_ok(helper_cmd(argv));
  EXPECT_EQ(out.out, platform_test::length_prefixed(args));
  EXPECT_EQ(out.code, 0);
}

TEST(RunProcess, EnvironmentIsInheritedWithAdditionsAndReplacements) {
  const auto path = platform::get_env("PATH");
  ASSERT_TRUE(path.has_value());
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string expected;
  } cases[] = {
      {"PATH", {}, "=" + *path},                                            // inherited
      {"PATH", {{"PATH", "/replaced"}}, "=/replaced"},                      // replaced
      {"HOOKRUN_TEST_ADDED", {{"HOOKRUN_TEST_ADDED", "a b=c"}}, "=a b=c"},  // added
      {"HOOKRUN_TEST_EMPTY", {{"HOOKRUN_TEST_EMPTY", ""}}, "="},            // added, empty
      {"HOOKRUN_TEST_UNSET", {}, "<unset>"},
      {"HOOKRUN_TEST_TWICE", {{"HOOKRUN_TEST_TWICE", "1"}, {"HOOKRUN_TEST_TWICE", "2"}}, "=2"},
      {"HOOKRUN_TEST_UTF8",
       {{"HOOKRUN_TEST_UTF8", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"}},
       "=gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},
      // A name that only starts like an existing one replaces nothing.
      {"PATH", {{"PAT", "x"}}, "=" + *path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_ok(helper_cmd({"env", c.name}, c.env)).out, c.expected);
  }
}

TEST(RunProcess, InputReachesTheChild) {
  static constexpr char bytes[] =
      "line one\n\0binary\xFF"
      "end";
  const std::string input(bytes, sizeof bytes - 1);  // every byte but the literal's closing NUL
  ChildOutput out = run_ok(helper_cmd({"echo"}), input);
  EXPECT_EQ(out.out, input);
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(out.code, 0);
}

TEST(ReadStdin, GivesEveryByteAsSent) {
  const std::string big(200000, 'q');
  const std::vector<std::string> inputs = {
      "",
      std::string("crlf\r\nctrl-z\x1a\0nul\xFF", 18),
      big,
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.size());
    ChildOutput out = run_ok(helper_cmd({"read_stdin"}), input);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.out, input);
  }
}

TEST(RunProcess, DrainsLargeOutputsOnBothStreamsAtOnce) {
  // Far beyond one pipe buffer on each stream: reading one stream to its end
  // before the other would hang here.
  const std::size_t size = 1 << 20;
  ChildOutput out = run_ok(helper_cmd({"flood", std::to_string(size)}));
  EXPECT_EQ(out.out, std::string(size, 'o'));
  EXPECT_EQ(out.err, std::string(size, 'e'));
  EXPECT_EQ(out.code, 0);
}

// A child that echoes its input on both streams as it reads it, with far
// more input than the pipes hold: the input is written while the outputs are
// read, or both sides wait for each other for good.
TEST(RunProcess, WritesTheInputWhileReadingTheOutputs) {
  std::string input(4 << 20, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
  ChildOutput out = run_ok(helper_cmd({"echo_both"}), input);
  EXPECT_EQ(out.code, 0) << out.err.substr(0, 200);
  EXPECT_TRUE(out.out == input) << "stdout holds " << out.out.size() << " bytes";
  EXPECT_TRUE(out.err == input) << "stderr holds " << out.err.size() << " bytes";
}

// The OS takes each string up to its first NUL, so such a command would run
// with a shorter argument or variable, or on Windows an extra variable.
TEST(RunProcess, RefusesANulByteNamingWhereItIs) {
  using namespace std::string_literals;
  const std::string call = SELFTESTS_ON_WINDOWS ? "CreateProcessW" : "posix_spawn";
  std::string helper_escaped;  // as the error quotes it
  for (char c : platform_test::helper)
    helper_escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  struct Case {
    const char* what;
    Command cmd;
    std::string path;  // empty: the helper's
    std::string message;
  } cases[] = {
      {"argument", helper_cmd({"args", "ok", "a\0b"s}), "",
       "argument 3 holds a NUL byte: \"a\\x00b\""},
      {"argument of a NUL alone", helper_cmd({"args", "\0"s}), "",
       "argument 2 holds a NUL byte: \"\\x00\""},
      {"first argument, at its end", helper_cmd({"args\0"s}), "",
       "argument 1 holds a NUL byte: \"args\\x00\""},
      {"variable's value",
       helper_cmd({"env", "HOOKRUN_TEST_NUL"}, {{"HOOKRUN_TEST_NUL", "1\0HOOKRUN_TEST_MORE=2"s}}),
       "", "the value of variable \"HOOKRUN_TEST_NUL\" holds a NUL byte"},
      {"variable's name", helper_cmd({"env", "HOOKRUN_TEST_NUL"}, {{"HOOKRUN_TEST_NUL\0X"s, "1"}}),
       "", "the name of variable \"HOOKRUN_TEST_NUL\\x00X\" holds a NUL byte"},
      {"program", Command{platform_test::helper + "\0.exe"s, {"exit", "0"}, {}},
       "\"" + helper_escaped + "\\x00.exe\"", "the program's path holds a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessError e = run_err(c.cmd);
    EXPECT_EQ(e.stage, ProcessStage::spawn);
    EXPECT_EQ(e.error.call, call);
    EXPECT_EQ(e.error.path, c.path.empty() ? platform_test::helper : c.path);
    EXPECT_EQ(e.error.message, c.message);
  }
}

// A child that leaves a grandchild running, holding a file open in a
// directory of the test: once the run returns the grandchild is ended, so the
// directory can go at once (on Windows an open file stops that). In the
// second case the grandchild also holds the child's pipes, which must not
// keep the run waiting for it.
TEST(RunProcess, EndsWhatTheChildLeftRunning) {
  for (const char* streams : {"close", "keep"}) {
    SCOPED_TRACE(streams);
    const std::string dir = platform::create_temp_dir().value();
    const std::string home = platform::join_path(dir, "home");
    const std::string ready = platform::join_path(dir, "ready");
    ASSERT_TRUE(platform::create_dir(home));
    ASSERT_TRUE(platform::create_dir(ready));
    ChildOutput out = run_ok(helper_cmd(
        {"leave_child", platform_test::helper, platform::join_path(home, "held"), ready, streams}));
    EXPECT_EQ(out.code, 0) << out.err;
    const std::vector<std::string> pids = platform::list_dir(ready).value();
    ASSERT_EQ(pids.size(), 1u);
    if (!SELFTESTS_ON_WINDOWS) {
      if (!platform_test::ends_soon(pids[0])) {
        ADD_FAILURE() << "the grandchild still runs";
        (void)platform::run_process({"/bin/kill", {"-9", pids[0]}, {}}, "");
      }
    }
    platform::remove_dir_all(home);
    EXPECT_FALSE(platform::exists(home).value()) << "the grandchild still holds its file";
    platform::remove_dir_all(dir);
  }
}

// Whatever a child leaves running has ended once the run returns, however
// it left: beside the child, in a session of its own (on Windows a detached
// process in a new group), started by a child of the child that has exited,
// or with an empty environment. On Linux the run names it; on Windows its
// job ends it unnamed.
TEST(RunProcess, EndsEveryProcessTheChildLeft) {
  for (const char* how : {"stay", "session", "double", "noenv"}) {
    SCOPED_TRACE(how);
    const std::string dir = platform::create_temp_dir().value();
    const std::string ready = platform::join_path(dir, "ready");
    ASSERT_TRUE(platform::create_dir(ready));
    ChildOutput out =
        run_ok(helper_cmd({"leave", how, platform_test::helper, ready, "plain", "-"}));
    EXPECT_EQ(out.code, 0) << out.err;
    const auto left = platform_test::lingering(ready);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(left[0].running) << left[0].pid << " outlived its run";
    if (SELFTESTS_ON_WINDOWS) {
      EXPECT_TRUE(out.outlived.empty());
    } else {
      EXPECT_TRUE(platform_test::names(out.outlived, left[0].pid)) << left[0].pid;
    }
    platform::remove_dir_all(dir);
  }
}

// A program that dies while one of its runs goes on (no early end, no
// clean-up of its own) leaves nothing of that run: on Linux the run's
// watcher sees the program's end, on Windows the job closes with it.
TEST(RunProcess, AProgramThatDiesLeavesNothingOfItsRuns) {
  const std::string dir = platform::create_temp_dir().value();
  ASSERT_TRUE(platform::testing::start_detached(
                  platform_test::helper, {"run_and_vanish", "session", platform_test::helper, dir})
                  .ok());
  ASSERT_TRUE(selftest::wait_until([&] { return !platform::list_dir(dir).value().empty(); }));
  const std::vector<std::string> left = platform::list_dir(dir).value();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(platform_test::ends_soon(left[0])) << left[0] << " outlived the program";
  platform::remove_dir_all(dir);
}

// A child that writes past the bound on one stream is ended, and the run
// fails naming that stream; exactly the bound is no failure. "endless" never
// stops by itself: only the bound ends that run.
TEST(RunProcessLimits, AnOutputPastItsBoundEndsTheRun) {
  constexpr std::size_t bound = 100000;
  struct Case {
    const char* stream;
    std::string size;
    std::optional<platform::StdStream> over;  // none: the run succeeds
  } cases[] = {
      {"out", std::to_string(bound), std::nullopt},
      {"err", std::to_string(bound), std::nullopt},
      {"out", std::to_string(bound + 1), platform::StdStream::out},
      {"err", std::to_string(bound + 1), platform::StdStream::err},
      {"out", "endless", platform::StdStream::out},
      {"err", "endless", platform::StdStream::err},
  };
  platform::ProcessLimits limits;
  limits.max_output = bound;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stream) + " " + c.size);
    auto run = platform::run_process(helper_cmd({"write", c.stream, c.size}), "", limits);
    if (!c.over) {
      ASSERT_TRUE(run.ok()) << run.error().error.describe();
      const std::string& written =
          c.stream == std::string("out") ? run.value().out : run.value().err;
      EXPECT_EQ(written.size(), bound);
      EXPECT_EQ(run.value().code, 0);
      continue;
    }
    ASSERT_FALSE(run.ok()) << "code " << run.value().code.value_or(-1);
    const ProcessError& e = run.error();
    EXPECT_EQ(e.stage, ProcessStage::output_limit);
    EXPECT_EQ(e.stream, c.over);
    EXPECT_NE(e.error.describe().find("bound of 100000 bytes"), std::string::npos)
        << e.error.describe();
  }
}

// A run still going at its deadline is ended, with what it started, and fails
// at the time limit; also a child that closed its streams (no pipe tells of
// its end) and one whose leftover child holds the pipes. A run that ends
// first is untouched by its deadline.
TEST(RunProcessLimits, ARunPastItsDeadlineIsEnded) {
  const std::string dir = platform::create_temp_dir().value();
  const std::string held = platform::join_path(dir, "held");
  const std::string ready = platform::join_path(dir, "ready");
  ASSERT_TRUE(platform::create_dir(ready));
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"hangs", {"hang"}},
      {"hangs with its streams closed", {"hold", held, ready, "close"}},
      {"hangs with a child holding its pipes",
       {"leave_child_and_hang", platform_test::helper, held, ready, "keep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ProcessLimits limits;
    // How soon is no matter: the child never ends by itself.
    limits.deadline = platform::MonoClock::now() + std::chrono::milliseconds(200);
    auto run = platform::run_process(helper_cmd(c.args), "", limits);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error().stage, ProcessStage::time_limit) << run.error().error.describe();
    // Whatever held the file has ended, so it can go.
    const auto pids = platform::list_dir(ready);
    ASSERT_TRUE(pids.ok());
    for (const std::string& pid : pids.value()) {
      if (!SELFTESTS_ON_WINDOWS) {
        EXPECT_TRUE(platform_test::ends_soon(pid)) << pid;
      }
      platform::remove_dir_all(platform::join_path(ready, pid));
    }
    platform::remove_dir_all(held);
    EXPECT_FALSE(platform::exists(held).value()) << "something still holds the file";
  }
  platform::ProcessLimits far;
  far.deadline = platform::MonoClock::now() + std::chrono::hours(1);
  far.max_output = 1 << 20;
  ChildOutput out = run_ok(helper_cmd({"flood", "65536"}), {});
  auto bounded = platform::run_process(helper_cmd({"flood", "65536"}), "", far);
  ASSERT_TRUE(bounded.ok()) << bounded.error().error.describe();
  EXPECT_EQ(bounded.value().out, out.out);
  EXPECT_EQ(bounded.value().err, out.err);
  EXPECT_EQ(bounded.value().code, 0);
  platform::remove_dir_all(dir);
}

// A run ended at a limit keeps what the child wrote until then, with the
// count of bytes read; the stream that passed its bound holds no more than
// the bound, while its count takes in the read that passed it. The suite
// ended the child, so no code and no signal are given.
TEST(RunProcessLimits, ARunEndedAtALimitKeepsWhatItRead) {
  constexpr std::size_t bound = 100000;
  const std::string said = "vorn: waiting for the spool lock held by pid 4242\nand more";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool deadline;
    ProcessStage stage;
    std::string out, err;  // what is kept; "x" and "e": a stream of those at the bound
  } cases[] = {
      {"hangs after writing",
       {"write_and_hang", "started\n", said},
       true,
       ProcessStage::time_limit,
       "started\n",
       said},
      {"floods standard error",
       {"write", "err", "endless"},
       false,
       ProcessStage::output_limit,
       "",
       "x"},
      {"floods standard output",
       {"write", "out", "endless"},
       false,
       ProcessStage::output_limit,
       "x",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ProcessLimits limits;
    limits.max_output = bound;
    // The child never ends by itself; the deadline only has to leave it
    // time to start and write first, however slow its start (Wine on a
    // loaded machine takes well over 300 ms).
    if (c.deadline) limits.deadline = platform::MonoClock::now() + std::chrono::seconds(3);
    auto run = platform::run_process(helper_cmd(c.args), "", limits);
    ASSERT_FALSE(run.ok());
    const ProcessError& e = run.error();
    EXPECT_EQ(e.stage, c.stage) << e.error.describe();
    EXPECT_EQ(e.partial.code, std::nullopt);
    EXPECT_EQ(e.partial.signal, std::nullopt);
    const std::string* kept[2] = {&e.partial.out, &e.partial.err};
    const std::string* expected[2] = {&c.out, &c.err};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "stdout" : "stderr");
      if (*expected[i] != "x") {
        EXPECT_EQ(*kept[i], *expected[i]);
        EXPECT_EQ(e.read[i], kept[i]->size());
        continue;
      }
      // The bound's worth is kept, however the reads fell.
      EXPECT_EQ(kept[i]->size(), bound);
      EXPECT_EQ(kept[i]->find_first_not_of('x'), std::string::npos);
      EXPECT_GT(e.read[i], bound);
    }
  }
}

// How a child ended, in words: a code as it is; on POSIX a signal by its
// number and name; on Windows a code in the range of NTSTATUS errors in
// hexadecimal, named where it is a common one, also when the program chose
// it itself. (A POSIX exit code is 8 bits: -1073741819 leaves 5.)
TEST(RunProcess, NamesHowAChildEnded) {
  struct Case {
    std::vector<std::string> args;
    std::string posix, windows;  // empty: not run on that OS
  } cases[] = {
      {{"exit", "3"}, "exit code 3", "exit code 3"},
      {{"exit", "0"}, "exit code 0", "exit code 0"},
      {{"abort"}, "ended by signal 6 (SIGABRT)", "exit code 3"},
      {{"signal"}, "ended by signal 9 (SIGKILL)", "exit code 100"},
      // Under a sanitizer a POSIX crash is the sanitizer's exit code.
      {{"crash"}, "", "exit code 0xC0000005 (access violation)"},
      {{"exit", "-1073741819"}, "exit code 5", "exit code 0xC0000005 (access violation)"},
      {{"exit", "-1073741571"}, "exit code 253", "exit code 0xC00000FD (stack overflow)"},
      {{"exit", "-1059192831"}, "exit code 1", "exit code 0xC0DE0001"},
      {{"exit", "-1"}, "exit code 255", "exit code 0xFFFFFFFF"},
      {{"exit", "2147483647"}, "", "exit code 2147483647"},
  };
  for (const Case& c : cases) {
    const std::string& expected = SELFTESTS_ON_WINDOWS ? c.windows : c.posix;
    if (expected.empty()) continue;
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ChildOutput out = run_ok(helper_cmd(c.args));
    EXPECT_EQ(platform::describe_end(out), expected);
  }
  // A signal without a name here, and an end with neither code nor signal.
  ChildOutput unnamed;
  unnamed.signal = 250;
  EXPECT_EQ(platform::describe_end(unnamed),
            SELFTESTS_ON_WINDOWS ? "no exit code" : "ended by signal 250");
  EXPECT_EQ(platform::describe_end(ChildOutput{}), "no exit code");
}

TEST(RunProcess, ReportsExitCodes) {
  for (int code : {0, 1, 3, 100, 255}) {
    EXPECT_EQ(run_ok(helper_cmd({"exit", std::to_string(code)})).code, code);
  }
}

TEST(RunProcess, ReportsAMissingProgramAsSpawnError) {
  const std::string dir = platform::create_temp_dir().value();
  const std::string missing = platform::join_path(dir, "missing");
  ProcessError e = run_err(Command{missing, {}, {}}, "input");
  EXPECT_EQ(e.stage, ProcessStage::spawn);
  EXPECT_EQ(e.error.kind, ErrorKind::not_found);
  EXPECT_EQ(e.error.path, missing);
  EXPECT_NE(e.error.os_code, 0);
  platform::remove_dir_all(dir);
}

// A child that exits without reading a big input: the write fails with
// broken_pipe and this process lives on, whether or not init_process ran
// (on POSIX: whether or not SIGPIPE is ignored).
class UnreadInput : public testing::TestWithParam<bool> {};

TEST_P(UnreadInput, IsABrokenPipeNotASignal) {
  if (GetParam()) platform::init_process();
  const std::string input(2 << 20, 'x');
  for (int i = 0; i < 3; ++i) {
    ProcessError e = run_err(helper_cmd({"noread"}), input);
    EXPECT_EQ(e.stage, ProcessStage::write_input);
    EXPECT_EQ(e.error.kind, ErrorKind::broken_pipe);
    EXPECT_EQ(e.error.call, SELFTESTS_ON_WINDOWS ? "WriteFile" : "write");
  }
  // The process still works afterwards.
  EXPECT_EQ(run_ok(helper_cmd({"echo"}), "still here").out, "still here");
}

INSTANTIATE_TEST_SUITE_P(InitProcessOrNot, UnreadInput, testing::Bool());

// Two children started at the same moment from two threads: the one that
// exits at once must give its run end of file then, not when the other one
// (which waits for a file created only after that run returned) exits. A
// pipe end leaked into the wrong child would hold the quick run until the
// slow child gives up waiting, which it reports with exit code 1.
TEST(RunProcessConcurrent, EachChildsPipesEndWithItsOwnExit) {
  const std::string dir = platform::create_temp_dir().value();
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::string release = platform::join_path(dir, "release-" + std::to_string(round));
    // Both threads spin until both are there: a plain atomic, since the
    // blocking waits of std::latch hung here under Wine.
    std::atomic<int> start{2};
    auto arrive_and_wait = [&start] {
      --start;
      while (start.load() > 0) std::this_thread::yield();
    };
    std::optional<int> slow_code, quick_code;
    auto slow = [&] {
      arrive_and_wait();
      slow_code = run_ok(helper_cmd({"wait_for_file", release})).code;
    };
    auto quick = [&] {
      arrive_and_wait();
      quick_code = run_ok(helper_cmd({"exit", "0"})).code;
      (void)platform::write_file(release, "");
    };
    // The roles swap every round, so each thread's child is once the quick one.
    auto first =
        platform::spawn_thread("first", 1 << 20, round % 2 ? std::function<void()>(slow) : quick);
    auto second =
        platform::spawn_thread("second", 1 << 20, round % 2 ? std::function<void()>(quick) : slow);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    first.value().join();
    second.value().join();
    EXPECT_EQ(quick_code, 0);
    EXPECT_EQ(slow_code, 0) << "the quick run returned only after the slow child gave up";
  }
  platform::remove_dir_all(dir);
}

TEST(WriteStd, GoesToTheNamedStream) {
  ChildOutput out = run_ok(helper_cmd({"std"}));
  EXPECT_EQ(out.out, "to out");
  EXPECT_EQ(out.err, "to err");
  EXPECT_EQ(out.code, 0);
}

}  // namespace
