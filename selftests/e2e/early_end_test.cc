// Every way a run ends while tests are still running leaves nothing behind:
// no sandbox home in the temporary directory and no tool process running.
// The tool hangs in some subcommands (the faulty stand-in's FAULTY_VORN_HANG)
// so tests are mid-run when the end comes; each end keeps its own status.
// After an interrupt nothing more is reported: the tests whose tools the
// end stops do not show as failed.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "selftests/e2e/suite_names.h"
#include "selftests/platform/proc_info.h"
#include "selftests/wait_until.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Row {
  const char* label;
  std::vector<std::string> args;
  Env env;
  std::optional<int> signal;  // sent once `hanging` tools hang
  std::size_t hanging;
  int status;  // as a shell reports it: 128 + the signal for a signal death
  // Standard output exactly, where no test can end before the signal: what
  // was written before it, and nothing after.
  std::optional<std::string> out = std::nullopt;
  // Windows: Ctrl-Break sent to the suite's own process group once `hanging`
  // tools hang; the status is then the exit code.
  bool ctrl_break = false;
  // The evidence of the failure that was reported is kept: what is left in
  // the temporary directory is exactly what the output names as kept.
  bool keeps = false;
  // A signal the suite is started with ignored, sent just before `signal`:
  // it stays ignored, so `signal` is the one that ends the run.
  std::optional<int> ignored = std::nullopt;
  // The suite runs with no room to grow a file, a log file to write and the
  // failure reports going to standard error: each write to a file fails, and
  // the SIGXFSZ that the kernel sends the writing thread with it is no
  // interrupt. Bounded, as mistaking it for one would hang the reports.
  bool no_file_growth = false;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.label; }

constexpr int sighup = 1, sigint = 2, sigterm = 15;
// Every other signal whose default ends a process and that comes from
// outside, by its Linux number; the real-time ones as the C library numbers
// them (it keeps 32 and 33 for itself).
struct Ending {
  const char* label;
  int signal;
};
constexpr Ending other_ending_signals[] = {
    {"sigquit", 3},  {"sigusr1", 10},  {"sigusr2", 12},         {"sigalrm", 14},  {"sigstkflt", 16},
    {"sigxcpu", 24}, {"sigxfsz", 25},  {"sigvtalrm", 26},       {"sigprof", 27},  {"sigpoll", 29},
    {"sigpwr", 30},  {"sigrtmin", 34}, {"sigrtmin_plus_1", 35}, {"sigrtmax", 64},
};
constexpr int sigusr1 = 10;
// STATUS_CONTROL_C_EXIT, what Windows gives a process that Ctrl-C or
// Ctrl-Break ended.
constexpr int control_c_exit = static_cast<int>(0xC000013Au);

// Every test, each on a thread of its own.
const std::size_t every_test = e2e::suite_test_names().size();
const std::string all_threads = std::to_string(every_test);
// Every test runs hook-check but the two hook-idle tests, which finish.
const Env check_hangs = {{"FAULTY_VORN_HANG", "hook-check"}};
const std::size_t checks = every_test - 2;
// Every test hangs: no test ends before the signal.
const Env all_hang = {{"FAULTY_VORN_HANG", "hook-check,hook-idle"}};
const std::string header = "\nrunning " + all_threads + " tests\n";
const std::pair<std::string, std::string> keep_failed = {"HOOKRUN_KEEP_FAILED", "1"};

std::vector<Row> listed_rows() {
  // clang-format off
  return {
      // A hook-idle test fails while the hook-check tests hang.
      {"fail_fast",
       {"-Z", "unstable-options", "--fail-fast", "--test-threads", all_threads},
       {{"FAULTY_VORN_HANG", "hook-check"}, {"HOOKRUN_BOOTSTRAP", "1"},
        {"FAULTY_VORN_FAULT", "idle_no_idle_ready"}},
       std::nullopt, 0, 101},
      // The first test fails while the second is still running.
      {"fail_fast_two_threads",
       {"-Z", "unstable-options", "--fail-fast", "--test-threads", "2"},
       {{"HOOKRUN_BOOTSTRAP", "1"}, {"FAULTY_VORN_FAULT", "check_exit_1"}}, std::nullopt, 0, 101},
      // The first log line, for a finished hook-idle test, cannot be written.
      {"log_write_fails", {"--logfile=/dev/full", "--test-threads", all_threads}, check_hangs, std::nullopt, 0, 101},
      {"sigint", {"--test-threads", all_threads}, all_hang, sigint, every_test, 128 + sigint, header},
      {"sigterm", {"--test-threads", all_threads}, all_hang, sigterm, every_test, 128 + sigterm, header},
      {"sighup", {"-q", "--test-threads", all_threads}, all_hang, sighup, every_test, 128 + sighup, header},
      // The first test (the full chain) hangs at its hook-check.
      {"sigint_one_thread", {"--test-threads", "1"}, check_hangs, sigint, 1, 128 + sigint,
       header + "test full_hook_chain_deliver_check_idle ... "},
      // Two hook-idle tests may pass before the signal, or be stopped by it.
      {"sigterm_some_pass", {"--test-threads", all_threads}, check_hangs, sigterm, checks, 128 + sigterm},
      {"ctrl_break", {"--test-threads", all_threads}, check_hangs, std::nullopt, checks, control_c_exit, std::nullopt, true},
      // With keep-failed on: an interrupt keeps nothing, not even what the
      // tests that it makes fail would keep; fail fast keeps the evidence of
      // the one failure it reports (hook_idle_leaves_messages_for_poll), and
      // nothing of the hook-check tests it cut short.
      {"sigint_keep_failed", {"--test-threads", all_threads}, {all_hang[0], keep_failed}, sigint, every_test, 128 + sigint,
       header},
      {"fail_fast_keep_failed",
       {"-Z", "unstable-options", "--fail-fast", "--test-threads", all_threads},
       {{"FAULTY_VORN_HANG", "hook-check"}, {"HOOKRUN_BOOTSTRAP", "1"},
        {"FAULTY_VORN_FAULT", "idle_extra_newline"}, keep_failed},
       std::nullopt, 0, 101, std::nullopt, false, true},
      {"log_past_file_size_limit", {"--nocapture", "--test-threads", all_threads}, check_hangs, std::nullopt, 0, 101,
       std::nullopt, false, false, std::nullopt, true},
      // SIGUSR1 ends a run, but not one started with it ignored.
      {"sigusr1_ignored_at_start", {"--test-threads", all_threads}, all_hang, sigterm, every_test, 128 + sigterm,
       header, false, false, sigusr1},
  };
  // clang-format on
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = [] {
    std::vector<Row> all = listed_rows();
    // Each ends the run as SIGINT does.
    for (const Ending& e : other_ending_signals)
      all.push_back({e.label,
                     {"--test-threads", all_threads},
                     all_hang,
                     e.signal,
                     every_test,
                     128 + e.signal,
                     header});
    return all;
  }();
  return table;
}

// A directory that cannot be listed fails the test instead of passing for
// an empty one.
std::vector<std::string> names_in(const std::string& dir) {
  auto names = platform::list_dir(dir);
  EXPECT_TRUE(names.ok()) << names.error().describe();
  return names ? std::move(names).value() : std::vector<std::string>{};
}

// Nothing is left in `tmp` but, for a row that keeps, what the output names
// as kept (at least one home with its records), which is then removed.
void expect_left_only_what_is_named(const Row& row, const std::string& tmp,
                                    const std::string& out) {
  std::size_t named = 0;
  for (const std::string& name : names_in(tmp)) {
    const std::string path = platform::join_path(tmp, name);
    const bool is_named = out.find("sandbox home kept at " + path + "\n") != std::string::npos ||
                          out.find("tool runs recorded in " + path + "\n") != std::string::npos;
    if (row.keeps && is_named) {
      ++named;
      platform::remove_dir_all(path);
    } else {
      ADD_FAILURE() << "left behind: " << name;
    }
  }
  if (row.keeps) {
    EXPECT_GE(named, 2u) << out;
  }
}

platform::ChildOutput sh(const std::string& script, std::vector<std::string> args,
                         const Env& env = {}) {
  args.insert(args.begin(), {"-c", script});
  auto ran = platform::run_process(platform::Command{"/bin/sh", args, env}, "");
  if (!ran) {
    ADD_FAILURE() << ran.error().error.describe();
    return {};
  }
  return ran.value();
}

class EarlyEndTable : public ::testing::TestWithParam<Row> {};

// Windows has neither the signals nor /dev/full; the ends it does have are
// started directly, or Ctrl-Break through a launcher of ours that starts the
// suite in a process group of its own, sends the event once the tools hang
// and then looks for a tool still running. The homes are checked here (the
// job object ends the tools).
void run_on_windows(const Row& row, const std::string& tmp, const std::string& pids) {
  if (row.signal || row.no_file_growth || std::string_view(row.label) == "log_write_fails")
    GTEST_SKIP() << "POSIX signals, file-size limits and /dev/full";
  Env env = {{"TMP", tmp},
             {"TEMP", tmp},
             {"HOOKRUN_BACKTRACE", "0"},
             {"HOOKRUN_NOCAPTURE", "0"},
             {"HOOKRUN_SHUFFLE", "0"}};
  env.insert(env.end(), row.env.begin(), row.env.end());
  platform::Command cmd{HOOK_CHAIN_FAULTY_EXE, row.args, env};
  if (row.ctrl_break) {
    cmd.env.emplace_back("FAULTY_VORN_PIDS", pids);
    cmd.args.insert(cmd.args.begin(),
                    {"--env", "TMP=" + tmp, "--env", "TEMP=" + tmp, "--break-after", pids,
                     std::to_string(row.hanging), "--", cmd.program});
    cmd.program = WINDOWS_LAUNCHER_EXE;
  }
  auto ran = platform::run_process(cmd, "");
  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  const auto& result = ran.value();
  constexpr int event_not_sent_under_wine = 121;
  // The launcher then ended the suite itself, with nothing undone.
  if (row.ctrl_break && result.code == event_not_sent_under_wine) {
    GTEST_SKIP() << "Wine 8 cannot send Ctrl-Break (GenerateConsoleCtrlEvent fails); the row is "
                    "for Windows. "
                 << result.err;
  }
  EXPECT_EQ(result.code, row.status) << result.out << result.err;
  EXPECT_EQ(result.err.find("still runs"), std::string::npos) << result.err;
  expect_left_only_what_is_named(row, tmp, result.out);
}

TEST_P(EarlyEndTable, LeavesNoHomeAndNoTool) {
  const Row& row = GetParam();
  // Before anything is made: a skipped test removes nothing.
  if (row.ctrl_break && !SELFTESTS_ON_WINDOWS) GTEST_SKIP() << "a Windows console event";
  auto dir = platform::create_temp_dir();
  ASSERT_TRUE(dir) << dir.error().describe();
  const std::string tmp = platform::join_path(dir.value(), "tmp");
  const std::string pids = platform::join_path(dir.value(), "pids");
  const std::string pid_file = platform::join_path(dir.value(), "suite.pid");
  ASSERT_TRUE(platform::create_dir(tmp));
  ASSERT_TRUE(platform::create_dir(pids));
  if (SELFTESTS_ON_WINDOWS) {
    run_on_windows(row, tmp, pids);
    platform::remove_dir_all(dir.value());
    return;
  }

  Env env = {{"TMPDIR", tmp},
             {"FAULTY_VORN_PIDS", pids},
             {"HOOKRUN_BACKTRACE", "0"},
             {"HOOKRUN_NOCAPTURE", "0"},
             {"HOOKRUN_SHUFFLE", "0"}};
  env.insert(env.end(), row.env.begin(), row.env.end());
  std::vector<std::string> args = {pid_file, HOOK_CHAIN_FAULTY_EXE};
  args.insert(args.end(), row.args.begin(), row.args.end());
  if (row.no_file_growth) args.push_back("--logfile=" + platform::join_path(dir.value(), "log"));

  // The suite becomes the inner shell, so the pid written is its own; the
  // outer shell reports how it ended. No core file is left by a signal
  // whose default makes one: the status says the same either way.
  const std::string ignore =
      row.ignored ? "trap \"\" " + std::to_string(*row.ignored) + "; " : std::string();
  platform::ChildOutput result;
  std::thread suite([&] {
    result = sh(std::string("ulimit -c 0; ") + (row.no_file_growth ? "timeout 60 " : "") +
                    "/bin/sh -c '" + ignore + "echo $$ >\"$0\"; " +
                    (row.no_file_growth ? "ulimit -f 0; " : "") +
                    "exec \"$@\"' \"$0\" \"$@\"; echo \"status $?\"",
                args, env);
  });
  if (row.signal) {
    (void)selftest::wait_until(
        [&] { return names_in(pids).size() >= row.hanging && platform::exists(pid_file).value(); });
    auto pid = platform::read_file(pid_file);
    ASSERT_TRUE(pid) << pid.error().describe();
    EXPECT_EQ(names_in(pids).size(), row.hanging);
    const std::string suite_pid = pid.value().substr(0, pid.value().find('\n'));
    if (row.ignored) sh("kill -" + std::to_string(*row.ignored) + " \"$0\"", {suite_pid});
    sh("kill -" + std::to_string(*row.signal) + " \"$0\"", {suite_pid});
  }
  suite.join();

  const std::string status_line = "status " + std::to_string(row.status) + "\n";
  EXPECT_TRUE(result.out.ends_with(status_line)) << result.out;
  if (row.out) {
    EXPECT_EQ(result.out, *row.out + status_line);
  }
  expect_left_only_what_is_named(row, tmp, result.out);
  for (const std::string& pid : names_in(pids)) {
    // The tool was ended with the suite or, at the latest, just after.
    if (!platform_test::ends_soon(pid)) {
      std::ifstream stat("/proc/" + pid + "/stat");
      std::string line;
      std::getline(stat, line);
      ADD_FAILURE() << "tool process still running: " << line;
      sh("kill -9 \"$0\"", {pid});
    }
  }
  platform::remove_dir_all(dir.value());
}

INSTANTIATE_TEST_SUITE_P(Program, EarlyEndTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& param_info) {
                           return param_info.param.label;
                         });

}  // namespace
