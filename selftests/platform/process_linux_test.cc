// run_process on Linux: what /proc shows (descriptors, children, signal
// state) and signal-ended children.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>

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

}  // namespace
