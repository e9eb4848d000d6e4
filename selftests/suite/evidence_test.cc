// The suite against a broken tool, from the side of the person who develops
// the tool: with keep-failed on, a failed test keeps its home and the records
// of its tool runs, whose replay runs the tool again; the trace shows each
// run; and a bad setting of the suite's stops the run before any test.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "runner/core/settings.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The suite built against the faulty tool, run with `args` and `env`, its
// temporary directory `tmp`.
platform::ChildOutput run_suite(const std::vector<std::string>& args, Env env,
                                const std::string& tmp) {
  Env base = {{"TMPDIR", tmp},
              {"TMP", tmp},
              {"TEMP", tmp},
              {runner::settings::backtrace, "0"},
              {runner::settings::nocapture, "0"}};
  env.insert(env.begin(), base.begin(), base.end());
  auto ran = platform::run_process({HOOK_CHAIN_FAULTY, args, env}, "");
  if (!ran) {
    ADD_FAILURE() << ran.error().error.describe();
    return {};
  }
  return std::move(ran).value();
}

// The path that follows `label` on a line of `out`; none when no line has it.
std::optional<std::string> named_after(const std::string& out, const std::string& label) {
  const std::size_t at = out.find("\n" + label);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + 1 + label.size();
  return out.substr(start, out.find('\n', start) - start);
}

std::string read(const std::string& path) {
  auto bytes = platform::read_file(path);
  EXPECT_TRUE(bytes.ok()) << bytes.error().describe();
  return bytes ? bytes.value() : std::string();
}

// Runs a replay script, sh on POSIX and cmd on Windows, in an environment
// with `env` added, as the user's shell would have it.
platform::Result<platform::ChildOutput, platform::ProcessError> replay(const std::string& run_dir,
                                                                       const Env& env) {
  if (!SELFTESTS_ON_WINDOWS)
    return platform::run_process({"/bin/sh", {platform::join_path(run_dir, "replay.sh")}, env}, "");
  const std::string cmd = platform::get_env("COMSPEC").value_or("C:\\windows\\system32\\cmd.exe");
  return platform::run_process({cmd, {"/c", platform::join_path(run_dir, "replay.cmd")}, env}, "");
}

class Evidence : public testing::Test {
 protected:
  void SetUp() override {
    auto dir = platform::create_temp_dir();
    ASSERT_TRUE(dir.ok()) << dir.error().describe();
    tmp_ = dir.value();
  }
  void TearDown() override { platform::remove_dir_all(tmp_); }
  std::string tmp_;
};

// A failed test names its kept home and records; the records hold the run as
// it happened, and the replay gives the recorded code and output again.
TEST_F(Evidence, AFailedTestKeepsItsHomeAndARecordOfEachRun) {
  const platform::ChildOutput out =
      run_suite({"--exact", "hook_check_no_messages_returns_empty"},
                {{"FAULTY_VORN_FAULT", "check_exit_1"}, {"HOOKRUN_KEEP_FAILED", "1"}}, tmp_);
  EXPECT_EQ(out.code, 101) << out.out << out.err;
  const auto home = named_after(out.out, "sandbox home kept at ");
  const auto records = named_after(out.out, "tool runs recorded in ");
  ASSERT_TRUE(home && records) << out.out;
  EXPECT_TRUE(platform::is_absolute(*home)) << *home;
  EXPECT_EQ(*records, *home + ".runs");
  EXPECT_TRUE(platform::exists(platform::join_path(*home, ".claude")).value());
  auto left = platform::list_dir(tmp_);
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(left.value().size(), 2u) << testing::PrintToString(left.value());

  const std::string run = platform::join_path(*records, "1");
  EXPECT_FALSE(platform::exists(platform::join_path(*records, "2")).value()) << "one run only";
  EXPECT_EQ(read(platform::join_path(run, "stdin")), R"({"session_id":"test-session-empty-001"})");
  const std::string command = read(platform::join_path(run, "command.txt"));
  for (const std::string& line :
       {std::string("argument 1: \"hook-check\"\n"),
        std::string("variable \"VORN_SESSION_ID\": \"test-session-empty-001\"\n")})
    EXPECT_NE(command.find(line), std::string::npos) << command;
  const std::string result = read(platform::join_path(run, "result.txt"));
  EXPECT_TRUE(result.starts_with("exit code: 1\nduration: ")) << result;
  const std::string recorded_out = read(platform::join_path(run, "stdout"));
  const std::string recorded_err = read(platform::join_path(run, "stderr"));

  // The replay runs the faulty tool again, so it needs its fault too.
  auto again = replay(run, {{"FAULTY_VORN_FAULT", "check_exit_1"}});
  ASSERT_TRUE(again.ok()) << again.error().error.describe();
  EXPECT_EQ(again.value().code, 1) << again.value().out << again.value().err;
  EXPECT_EQ(again.value().out, recorded_out);
  EXPECT_EQ(again.value().err, recorded_err);
}

// With characters in the temporary folder's path that the OS's shell would
// split or expand, the kept paths are printed so that the clean-up, pasted
// as the docs give it, removes both: `rm -rf HOME RECORDS` in sh, `rmdir /s
// /q` of each in cmd.
TEST_F(Evidence, KeptPathsPasteIntoTheShell) {
  const std::string odd = platform::join_path(tmp_, SELFTESTS_ON_WINDOWS ? "a b&c" : "it's a $dir");
  ASSERT_TRUE(platform::create_dir(odd));
  const platform::ChildOutput out =
      run_suite({"--exact", "hook_check_no_messages_returns_empty"},
                {{"FAULTY_VORN_FAULT", "check_exit_1"}, {"HOOKRUN_KEEP_FAILED", "1"}}, odd);
  EXPECT_EQ(out.code, 101) << out.out << out.err;
  const auto home = named_after(out.out, "sandbox home kept at ");
  const auto records = named_after(out.out, "tool runs recorded in ");
  ASSERT_TRUE(home && records) << out.out;
  ASSERT_EQ(platform::list_dir(odd).value().size(), 2u);
  platform::Result<platform::ChildOutput, platform::ProcessError> cleaned = platform::ChildOutput{};
  if (!SELFTESTS_ON_WINDOWS) {
    cleaned =
        platform::run_process({"/bin/sh", {"-c", "rm -rf " + *home + " " + *records}, {}}, "");
  } else {
    // A script, as a line typed into cmd: run_process would quote a
    // command line for the C runtime, which cmd does not undo.
    const std::string script = platform::join_path(tmp_, "clean.cmd");
    ASSERT_TRUE(platform::write_file(
        script, "@rmdir /s /q " + *home + "\r\n@rmdir /s /q " + *records + "\r\n"));
    const std::string cmd = platform::get_env("COMSPEC").value_or("C:\\windows\\system32\\cmd.exe");
    cleaned = platform::run_process({cmd, {"/c", script}, {}}, "");
  }
  ASSERT_TRUE(cleaned.ok()) << cleaned.error().error.describe();
  auto left = platform::list_dir(odd);
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left.value().empty()) << *home << "\n"
                                    << *records << "\n"
                                    << cleaned.value().out << cleaned.value().err;
}

// The trace: one line per run, in the test's captured output, so a failed
// test shows it with its failure.
TEST_F(Evidence, TheTraceShowsEachRun) {
  const platform::ChildOutput out =
      run_suite({"--exact", "full_hook_chain_deliver_check_idle"},
                {{"FAULTY_VORN_FAULT", "deliver_disk_full"}, {"HOOKRUN_TRACE", "1"}}, tmp_);
  EXPECT_EQ(out.code, 101);
  EXPECT_NE(out.out.find("\ntool run: deliver, exit code 1, "), std::string::npos) << out.out;
  EXPECT_NE(out.out.find(" ms, stderr: vorn: disk full\n"), std::string::npos) << out.out;
  auto left = platform::list_dir(tmp_);
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left.value().empty()) << "nothing is kept without keep-failed";
}

// The trace names how each run ended: a crash by its signal (POSIX) or its
// exception code (Windows), and a run the suite ended at a limit by that
// limit, with the first line the tool wrote to standard error until then,
// cut to a bounded length.
TEST_F(Evidence, TheTraceNamesHowARunEnded) {
  const std::string must = "an operation that must succeed returned an error: ";
  const struct {
    const char* fault;
    Env settings;
    std::string shown;  // what follows "tool run: hook-idle, "
  } cases[] = {
      {"waits_for_lock",
       {{"HOOKRUN_TOOL_TIMEOUT", "0.5"}},
       " ms: " + must +
           "hook-idle ran longer than 0.5 seconds, stderr: vorn: waiting for the spool lock held "
           "by pid 4242\n"},
      {"hangs",
       {{"HOOKRUN_TOOL_TIMEOUT", "0.5"}},
       " ms: " + must + "hook-idle ran longer than 0.5 seconds, stderr: (empty)\n"},
      {"floods_stderr",
       {{"HOOKRUN_MAX_OUTPUT", "100000"}},
       " ms: " + must + "hook-idle wrote more than 100000 bytes to standard error, stderr: " +
           std::string(200, 'x') + " [cut]\n"},
      {SELFTESTS_ON_WINDOWS ? "crashes" : "killed_by_signal",
       {},
       SELFTESTS_ON_WINDOWS ? "exit code 0xC0000005 (access violation), "
                            : "ended by signal 6 (SIGABRT), "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Env env = {{"FAULTY_VORN_FAULT", c.fault}, {"HOOKRUN_TRACE", "1"}};
    env.insert(env.end(), c.settings.begin(), c.settings.end());
    const platform::ChildOutput out =
        run_suite({"--exact", "hook_idle_sets_idle_ready", "--test-threads", "1"}, env, tmp_);
    EXPECT_EQ(out.code, 101) << out.out << out.err;
    const std::size_t at = out.out.find("\ntool run: hook-idle, ");
    ASSERT_NE(at, std::string::npos) << out.out;
    const std::string line = out.out.substr(at + 1, out.out.find('\n', at + 1) - at);
    EXPECT_NE(line.find(c.shown), std::string::npos) << line;
  }
}

// A tool that floods standard output costs the suite its bound and a small
// constant, not the flood: the suite's peak resident memory, as
// /usr/bin/time reports it (Linux), stays below the bound plus 48 MiB.
TEST_F(Evidence, AFloodCostsNoMoreThanTheBound) {
  if (SELFTESTS_ON_WINDOWS) GTEST_SKIP() << "measured on Linux with /usr/bin/time";
#ifdef HOOK_CHAIN_SANITIZED
  GTEST_SKIP() << "a sanitizer's own memory would be counted as the suite's";
#endif
  const auto there = platform::exists("/usr/bin/time");
  if (!there.ok() || !there.value()) GTEST_SKIP() << "no /usr/bin/time";
  constexpr std::size_t bound = 64u << 20;
  const std::string report = platform::join_path(tmp_, "peak");
  platform::Command cmd{"/usr/bin/time",
                        {"-f", "%M", "-o", report, HOOK_CHAIN_FAULTY, "--exact",
                         "hook_check_no_messages_returns_empty"},
                        {{"TMPDIR", tmp_},
                         {"FAULTY_VORN_FAULT", "floods_stdout"},
                         {"HOOKRUN_MAX_OUTPUT", std::to_string(bound)}}};
  auto ran = platform::run_process(cmd, "");
  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  EXPECT_EQ(ran.value().code, 101) << ran.value().out << ran.value().err;
  EXPECT_NE(ran.value().out.find("hook-check wrote more than 67108864 bytes to standard output"),
            std::string::npos)
      << ran.value().out;
  // The last line: before it, time notes the suite's non-zero status.
  std::string lines = read(report);
  while (lines.ends_with("\n")) lines.pop_back();
  const std::size_t peak_kib = std::stoul(lines.substr(lines.rfind('\n') + 1));
  platform::remove_dir_all(report);
  std::printf("peak resident memory under a flood, bound %zu MiB: %zu MiB\n", bound >> 20,
              peak_kib >> 10);
  EXPECT_LT(peak_kib * 1024, bound + (48u << 20));
}

// Each bad value stops the run with status 101 and a message that names the
// setting and the value, before any test starts.
TEST_F(Evidence, ABadSettingStopsTheRun) {
  const struct {
    const char* name;
    const char* value;
    const char* should;
  } cases[] = {
      {"HOOKRUN_MAX_OUTPUT", "0", "a positive decimal integer"},
      {"HOOKRUN_MAX_OUTPUT", "1e6", "a positive decimal integer"},
      {"HOOKRUN_TOOL_TIMEOUT", "soon",
       "a positive number of seconds up to 31536000 (a year), such as 2.5"},
      {"HOOKRUN_KEEP_FAILED", "yes", "0 or 1"},
      {"HOOKRUN_TRACE", "2", "0 or 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const platform::ChildOutput out = run_suite({}, {{c.name, c.value}}, tmp_);
    EXPECT_EQ(out.code, 101);
    EXPECT_EQ(out.out, "");
    const std::string message =
        std::string(c.name) + " is `" + c.value + "`, should be " + c.should + ".\n";
    EXPECT_TRUE(out.err.starts_with("\nthread 'main' (")) << out.err;
    EXPECT_NE(out.err.find(message), std::string::npos) << out.err;
  }
}

}  // namespace
