// run_process on Linux: what /proc shows (descriptors, children, signal
// state) and signal-ended children.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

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

TEST(ProcessFactsLinux, ProcessIdIsWhatProcShows) {
  // /proc/self is a link named by this process's id.
  EXPECT_EQ(std::to_string(platform::process_id()),
            std::filesystem::read_symlink("/proc/self").string());
}

TEST(RunProcessLinux, ASignalEndedChildHasNoExitCode) {
  ChildOutput killed = run_ok(helper_cmd({"signal"}));
  EXPECT_EQ(killed.code, std::nullopt);
}

TEST(RunProcessLinux, ReportsAFailedStartAsSpawnErrorAndKeepsNothing) {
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

TEST(RunProcessLinux, UnreadInputLeavesNoDescriptorOrChild) {
  const std::size_t fds_before = platform_test::open_fd_count();
  const std::string input(2 << 20, 'x');
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(run_err(helper_cmd({"noread"}), input).stage, ProcessStage::write_input);
  EXPECT_EQ(platform_test::open_fd_count(), fds_before);
  EXPECT_TRUE(platform_test::child_processes().empty());
}

// A run ended at a limit closes and reaps as every other run does.
TEST(RunProcessLinux, ARunEndedAtALimitLeavesNoDescriptorOrChild) {
  const std::size_t fds_before = platform_test::open_fd_count();
  platform::ProcessLimits bound;
  bound.max_output = 4096;
  platform::ProcessLimits deadline;
  deadline.deadline = platform::MonoClock::now();
  EXPECT_EQ(platform::run_process(helper_cmd({"write", "out", "endless"}), "", bound).error().stage,
            ProcessStage::output_limit);
  EXPECT_EQ(platform::run_process(helper_cmd({"hang"}), "", deadline).error().stage,
            ProcessStage::time_limit);
  EXPECT_EQ(platform_test::open_fd_count(), fds_before);
  EXPECT_TRUE(platform_test::child_processes().empty());
}

TEST(RunProcessLinux, ChildStartsWithDefaultSigpipeAndNothingBlocked) {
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
TEST(RunProcessConcurrentLinux, NoDescriptorLeaksAndNoZombies) {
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
        const ChildOutput* out = result ? &result.value() : nullptr;
        if (!out || out->code != 0) {
          ++failures;
          leak_reports[t] +=
              out ? "exit " + std::to_string(out->code.value_or(-1)) + ": " + out->err + "\n"
                  : result.error().error.describe() + "\n";
          continue;
        }
        std::istringstream lines(out->out);
        std::string fd, target;
        while (lines >> fd >> target) {
          if (target.rfind("pipe:", 0) == 0 && std::stoi(fd) > 2 && !inherited.count(target)) {
            ++leaks;
            leak_reports[t].append(fd).append(" ").append(target).append("\n");
          }
        }
      }
    });
    ASSERT_TRUE(spawned.ok());
    workers.push_back(std::move(spawned).value());
  }
  for (auto& w : workers) w.join();
  std::string reports;
  for (const auto& r : leak_reports) reports += r;
  EXPECT_EQ(failures.load(), 0) << reports;
  EXPECT_EQ(leaks.load(), 0) << reports;
  EXPECT_EQ(platform_test::open_fd_count(), fds_before);
  EXPECT_TRUE(platform_test::child_processes().empty());
}

// However a left process lives, and wherever it went, the run ends it
// before it returns, and names it: in a process group of its own, in this
// process's own group, stopped, ignoring SIGTERM, still starting more of
// its kind, writing into a folder of the test after the tool exited.
TEST(RunProcessLinux, EndsEveryLeftProcessHoweverItLives) {
  const std::string own_group = "join:" + std::to_string(platform::testing::process_group());
  struct Case {
    std::string how;
    const char* behaviour;
  } cases[] = {
      {"group", "plain"},   {own_group, "plain"}, {"session", "stop"}, {"session", "ignore_term"},
      {"session", "spawn"}, {"session", "write"}, {"double", "write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how + " " + c.behaviour);
    const std::string dir = platform::create_temp_dir().value();
    const std::string ready = platform::join_path(dir, "ready");
    const std::string home = platform::join_path(dir, "home");
    ASSERT_TRUE(platform::create_dir(ready));
    const std::string arg = c.behaviour == std::string("spawn") ? platform_test::helper : home;
    ChildOutput out =
        run_ok(helper_cmd({"leave", c.how, platform_test::helper, ready, c.behaviour, arg}));
    EXPECT_EQ(out.code, 0) << out.err;
    // Nothing of the run can write into the home once it has returned: what
    // is removed stays removed.
    platform::remove_dir_all(home);
    const auto left = platform_test::lingering(ready);
    ASSERT_FALSE(left.empty());
    for (const auto& process : left) EXPECT_FALSE(process.running) << process.pid << " outlived";
    EXPECT_TRUE(platform_test::names(out.outlived, left[0].pid)) << left[0].pid;
    EXPECT_FALSE(platform::exists(home).value()) << "written into after the run";
    EXPECT_TRUE(platform_test::child_processes().empty());
    platform::remove_dir_all(dir);
  }
}

// A run ended at its deadline ends what its child left too, and names it.
TEST(RunProcessLinux, ARunEndedAtItsDeadlineEndsAndNamesWhatWasLeft) {
  const std::string dir = platform::create_temp_dir().value();
  const std::string ready = platform::join_path(dir, "ready");
  ASSERT_TRUE(platform::create_dir(ready));
  platform::ProcessLimits limits;
  limits.deadline = platform::MonoClock::now() + std::chrono::milliseconds(200);
  const ProcessError e =
      platform::run_process(helper_cmd({"leave_and_wait", "session", platform_test::helper, ready,
                                        "plain", "-", platform::join_path(dir, "never")}),
                            "", limits)
          .error();
  EXPECT_EQ(e.stage, ProcessStage::time_limit) << e.error.describe();
  const auto left = platform_test::lingering(ready);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_FALSE(left[0].running);
  EXPECT_TRUE(platform_test::names(e.partial.outlived, left[0].pid)) << left[0].pid;
  platform::remove_dir_all(dir);
}

// Two runs at once, both of whose children leave a process in a session of
// its own: the run that ends first ends its own and leaves the other's
// running, until that run ends in turn.
TEST(RunProcessConcurrentLinux, EachRunEndsOnlyWhatItsOwnChildLeft) {
  const std::string dir = platform::create_temp_dir().value();
  const std::string ready_a = platform::join_path(dir, "a"),
                    ready_b = platform::join_path(dir, "b");
  const std::string release_b = platform::join_path(dir, "release-b");
  ASSERT_TRUE(platform::create_dir(ready_a));
  ASSERT_TRUE(platform::create_dir(ready_b));
  std::atomic<bool> b_returned{false};
  ChildOutput b_out;
  std::thread b([&] {
    b_out = run_ok(helper_cmd(
        {"leave_and_wait", "session", platform_test::helper, ready_b, "plain", "-", release_b}));
    b_returned = true;
  });
  ASSERT_TRUE(selftest::wait_until([&] { return !platform::list_dir(ready_b).value().empty(); }));
  ChildOutput a_out =
      run_ok(helper_cmd({"leave", "session", platform_test::helper, ready_a, "plain", "-"}));
  const auto a_left = platform_test::lingering(ready_a), b_left = platform_test::lingering(ready_b);
  ASSERT_EQ(a_left.size(), 1u);
  ASSERT_EQ(b_left.size(), 1u);
  EXPECT_FALSE(a_left[0].running);
  EXPECT_TRUE(b_left[0].running) << "another run ended what b's child left";
  EXPECT_FALSE(b_returned.load());
  ASSERT_TRUE(platform::write_file(release_b, ""));
  b.join();
  EXPECT_EQ(b_out.code, 0) << b_out.err;
  EXPECT_FALSE(platform_test::lingering(ready_b)[0].running);
  EXPECT_TRUE(platform_test::names(a_out.outlived, a_left[0].pid));
  EXPECT_FALSE(platform_test::names(a_out.outlived, b_left[0].pid));
  EXPECT_TRUE(platform_test::names(b_out.outlived, b_left[0].pid));
  platform::remove_dir_all(dir);
}

// A child that ends its own watcher leaves itself and what it started to
// this process, which ends them once the run has failed.
TEST(RunProcessLinux, AChildThatEndsItsWatcherIsEndedAnyway) {
  const std::string dir = platform::create_temp_dir().value();
  const std::string ready = platform::join_path(dir, "ready");
  ASSERT_TRUE(platform::create_dir(ready));
  const ProcessError e = run_err(
      helper_cmd({"leave_and_end_parent", "session", platform_test::helper, ready, "plain", "-"}));
  EXPECT_EQ(e.stage, ProcessStage::wait);
  EXPECT_NE(e.error.describe().find("ended before it had ended the run (by signal 9)"),
            std::string::npos)
      << e.error.describe();
  const auto left = platform_test::lingering(ready);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_FALSE(left[0].running);
  EXPECT_TRUE(platform_test::child_processes().empty());
  platform::remove_dir_all(dir);
}

}  // namespace
