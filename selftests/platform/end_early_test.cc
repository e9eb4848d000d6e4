// end_early: what the process started and still owns is undone, and nothing
// new is made afterwards. An early end is for good, so each case runs in a
// child process of its own (a death test).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <variant>

#include "platform/platform.h"
#include "selftests/platform/proc_info.h"
#include "selftests/wait_until.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fputs(what, stderr);
  std::_Exit(1);
}

void end_early_undoes_what_is_owned() {
  auto home = platform::create_temp_dir();
  if (!home) fail("create_temp_dir failed");
  if (!platform::write_file(platform::join_path(home.value(), "file"), "x"))
    fail("write_file failed");
  auto removed = platform::create_temp_dir();
  if (!removed) fail("create_temp_dir failed");
  platform::remove_dir_all(removed.value());

  std::optional<platform::Result<platform::ChildOutput, platform::ProcessError>> ran;
  std::thread runner([&] { ran = platform::run_process({"/bin/sleep", {"1000"}, {}}, ""); });
  (void)selftest::wait_until([] { return !platform_test::child_processes().empty(); });

  platform::end_early();
  runner.join();
  if (!ran || !*ran || ran->value().code.has_value()) fail("the running child was not ended");
  const auto absent = [](const std::string& path) {
    const platform::Result<bool> there = platform::exists(path);
    return there.ok() && !there.value();
  };
  if (!absent(home.value())) fail("an owned directory is left");
  if (!absent(removed.value())) fail("a removed directory came back");

  if (platform::create_temp_dir()) fail("a directory was made after the end");
  auto late = platform::run_process({"/bin/true", {}, {}}, "");
  if (late || late.error().stage != platform::ProcessStage::spawn)
    fail("a child started after the end");
  platform::end_early();  // a second call finds nothing left
  std::fputs("undone", stderr);
  std::_Exit(0);
}

TEST(EndEarly, EndsChildrenRemovesTempDirsThenMakesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_early_undoes_what_is_owned(), ::testing::ExitedWithCode(0), "^undone$");
}

bool gone(const std::string& path) {
  const platform::Result<bool> there = platform::exists(path);
  return there.ok() && !there.value();
}

// A kept directory is still owned: an early end removes it, and refuses to
// keep anything after.
void end_early_removes_kept_dirs() {
  auto home = platform::create_temp_dir();
  if (!home) fail("create_temp_dir failed");
  const std::string beside = home.value() + ".runs";
  if (!platform::create_owned_dir(beside)) fail("create_owned_dir failed");
  if (platform::create_owned_dir(beside)) fail("made the same directory twice");
  if (!platform::keep_dir(home.value()) || !platform::keep_dir(beside)) fail("keep_dir refused");
  platform::end_early();
  if (!gone(home.value()) || !gone(beside)) fail("a kept directory outlived the early end");
  if (platform::keep_dir(home.value())) fail("kept after the end");
  std::fputs("removed", stderr);
  std::_Exit(0);
}

// Settled, a kept directory is no longer owned: an early end leaves it. What
// is kept later, or was never owned, is refused.
void settled_dirs_stay() {
  auto kept = platform::create_temp_dir();
  auto late = platform::create_temp_dir();
  if (!kept || !late) fail("create_temp_dir failed");
  if (platform::keep_dir(kept.value() + "x")) fail("kept a directory that is not owned");
  if (!platform::keep_dir(kept.value())) fail("keep_dir refused");
  platform::settle_kept_dirs();
  if (platform::keep_dir(late.value())) fail("kept after settling");
  platform::end_early();
  if (gone(kept.value())) fail("a settled directory was removed");
  if (!gone(late.value())) fail("a directory refused keeping was left");
  platform::remove_dir_all(kept.value());
  std::fputs("kept", stderr);
  std::_Exit(0);
}

TEST(EndEarly, KeptDirsGoUnlessSettled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_early_removes_kept_dirs(), ::testing::ExitedWithCode(0), "^removed$");
  EXPECT_EXIT(settled_dirs_stay(), ::testing::ExitedWithCode(0), "^kept$");
}

}  // namespace
