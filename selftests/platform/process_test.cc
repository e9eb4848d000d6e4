// run_process against a helper child of ours.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>

#include "platform/platform.h"
#include "selftests/platform/proc_info.h"

namespace {

using platform::ChildOutput;
using platform::Command;
using platform::ErrorKind;
using platform::ProcessError;
using platform::ProcessStage;

const std::string helper = PLATFORM_CHILD_HELPER;

Command helper_cmd(std::vector<std::string> args,
                   std::vector<std::pair<std::string, std::string>> env = {}) {
  return Command{helper, std::move(args), std::move(env)};
}

ChildOutput run_ok(const Command& cmd, std::string_view input = {}) {
  auto result = platform::run_process(cmd, input);
  if (auto* e = std::get_if<ProcessError>(&result)) {
    ADD_FAILURE() << "run failed at stage " << static_cast<int>(e->stage) << ": " << e->error.describe();
    return {};
  }
  return std::get<ChildOutput>(std::move(result));
}

ProcessError run_err(const Command& cmd, std::string_view input = {}) {
  auto result = platform::run_process(cmd, input);
  if (auto* out = std::get_if<ChildOutput>(&result)) {
    ADD_FAILURE() << "run succeeded with code " << out->code.value_or(-1);
    return {};
  }
  return std::get<ProcessError>(std::move(result));
}

TEST(RunProcess, PassesEachArgumentUnchanged) {
  const std::vector<std::string> args = {
      "args", "plain", "with blank", "", "\"quoted\"", "back\\slash\\", "it's", "line\nfeed",
      "tab\there", "gr\xC3\xBC\xC3\x9F", "*", "$HOME", "; exit 9"};
  ChildOutput out = run_ok(helper_cmd(args));
  std::string expected;
  for (std::size_t i = 1; i < args.size(); ++i)
    expected += std::to_string(args[i].size()) + ":" + args[i] + "\n";
  EXPECT_EQ(out.out, expected);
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
      {"PATH", {}, "=" + *path},                                     // inherited
      {"PATH", {{"PATH", "/replaced"}}, "=/replaced"},               // replaced
      {"HOOKRUN_TEST_ADDED", {{"HOOKRUN_TEST_ADDED", "a b=c"}}, "=a b=c"},  // added
      {"HOOKRUN_TEST_EMPTY", {{"HOOKRUN_TEST_EMPTY", ""}}, "="},     // added, empty
      {"HOOKRUN_TEST_UNSET", {}, "<unset>"},
      {"HOOKRUN_TEST_TWICE", {{"HOOKRUN_TEST_TWICE", "1"}, {"HOOKRUN_TEST_TWICE", "2"}}, "=2"},
      // A name that only starts like an existing one replaces nothing.
      {"PATH", {{"PAT", "x"}}, "=" + *path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_ok(helper_cmd({"env", c.name}, c.env)).out, c.expected);
  }
}

TEST(RunProcess, InputReachesTheChild) {
  const std::string input = std::string("line one\n\0binary\xFF", 18) + "end";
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

TEST(RunProcess, ReportsExitCodesAndSignals) {
  for (int code : {0, 1, 3, 100, 255}) {
    EXPECT_EQ(run_ok(helper_cmd({"exit", std::to_string(code)})).code, code);
  }
  ChildOutput killed = run_ok(helper_cmd({"signal"}));
  EXPECT_EQ(killed.code, std::nullopt);
}

TEST(RunProcess, ReportsAFailedStartAsSpawnError) {
  const std::string dir = platform::create_temp_dir().value();
  const std::string not_executable = platform::join_path(dir, "plain.txt");
  ASSERT_TRUE(platform::write_file(not_executable, "echo hi\n").ok());
  struct Case {
    std::string program;
    ErrorKind kind;
  } cases[] = {
      {platform::join_path(dir, "missing"), ErrorKind::not_found},
      {not_executable, ErrorKind::permission_denied},
      {dir, ErrorKind::permission_denied},
  };
  const std::size_t fds_before = platform_test::open_fd_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ProcessError e = run_err(Command{c.program, {}, {}}, "input");
    EXPECT_EQ(e.stage, ProcessStage::spawn);
    EXPECT_EQ(e.error.kind, c.kind);
    EXPECT_EQ(e.error.call, "posix_spawn");
    EXPECT_EQ(e.error.path, c.program);
    EXPECT_NE(e.error.os_code, 0);
  }
  EXPECT_EQ(platform_test::open_fd_count(), fds_before);
  EXPECT_TRUE(platform_test::child_processes().empty());
  platform::remove_dir_all(dir);
}

// A child that exits without reading a big input: the write fails with
// broken_pipe and this process lives on, whether or not SIGPIPE is ignored.
class UnreadInput : public testing::TestWithParam<bool> {};

TEST_P(UnreadInput, IsABrokenPipeNotASignal) {
  if (GetParam()) platform::init_process();
  const std::size_t fds_before = platform_test::open_fd_count();
  const std::string input(2 << 20, 'x');
  for (int i = 0; i < 3; ++i) {
    ProcessError e = run_err(helper_cmd({"noread"}), input);
    EXPECT_EQ(e.stage, ProcessStage::write_input);
    EXPECT_EQ(e.error.kind, ErrorKind::broken_pipe);
    EXPECT_EQ(e.error.call, "write");
  }
  EXPECT_EQ(platform_test::open_fd_count(), fds_before);
  EXPECT_TRUE(platform_test::child_processes().empty());
  // The process still works afterwards.
  EXPECT_EQ(run_ok(helper_cmd({"echo"}), "still here").out, "still here");
}

INSTANTIATE_TEST_SUITE_P(SigpipeIgnoredOrNot, UnreadInput, testing::Bool());

TEST(RunProcess, ChildStartsWithDefaultSigpipeAndNothingBlocked) {
  // This process ignores SIGPIPE; a child that inherited that would never
  // stop on a closed pipe.
  platform::init_process();
  ChildOutput out = run_ok(helper_cmd({"signals"}));
  std::istringstream lines(out.out);
  std::string label, mask;
  int seen = 0;
  while (lines >> label >> mask) {
    ++seen;
    std::uint64_t bits = std::stoull(mask, nullptr, 16);
    EXPECT_EQ(bits & (1u << (13 - 1)), 0u) << label << " " << mask;
    if (label == "SigBlk:") {
      EXPECT_EQ(bits, 0u);
    }
  }
  EXPECT_EQ(seen, 2) << out.out;
}

// Children started at the same moment on several threads hold only their
// own three pipe ends, and every run gives back all of ours and reaps its
// child.
TEST(RunProcessConcurrent, NoDescriptorLeaksAndNoZombies) {
  constexpr int threads = 8, runs = 20;
  const std::size_t fds_before = platform_test::open_fd_count();
  // Pipes this process was given by whoever started it may pass on to
  // children; only the ends of our own runs count as leaks.
  const std::set<std::string> inherited = platform_test::open_pipes();
  std::atomic<int> leaks{0}, failures{0};
  std::vector<std::string> leak_reports(threads);
  std::vector<platform::Thread> workers;
  for (int t = 0; t < threads; ++t) {
    auto spawned = platform::spawn_thread("runner-" + std::to_string(t), 1 << 20, [&, t] {
      for (int r = 0; r < runs; ++r) {
        auto result = platform::run_process(helper_cmd({"fds"}), "");
        auto* out = std::get_if<ChildOutput>(&result);
        if (!out || out->code != 0) {
          ++failures;
          leak_reports[t] += out ? "exit " + std::to_string(out->code.value_or(-1)) + ": " + out->err + "\n"
                                 : std::get<ProcessError>(result).error.describe() + "\n";
          continue;
        }
        std::istringstream lines(out->out);
        std::string fd, target;
        while (lines >> fd >> target) {
          if (target.rfind("pipe:", 0) == 0 && std::stoi(fd) > 2 && !inherited.count(target)) {
            ++leaks;
            leak_reports[t] += fd + " " + target + "\n";
          }
        }
      }
    });
    ASSERT_TRUE(std::holds_alternative<platform::Thread>(spawned));
    workers.push_back(std::get<platform::Thread>(std::move(spawned)));
  }
  for (auto& w : workers) w.join();
  std::string reports;
  for (const auto& r : leak_reports) reports += r;
  EXPECT_EQ(failures.load(), 0) << reports;
  EXPECT_EQ(leaks.load(), 0) << reports;
  EXPECT_EQ(platform_test::open_fd_count(), fds_before);
  EXPECT_TRUE(platform_test::child_processes().empty());
}

TEST(WriteStd, GoesToTheNamedStream) {
  ChildOutput out = run_ok(helper_cmd({"std"}));
  EXPECT_EQ(out.out, "to out");
  EXPECT_EQ(out.err, "to err");
  EXPECT_EQ(out.code, 0);
}

}  // namespace
