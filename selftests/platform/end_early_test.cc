// end_early: what the process started and still owns is undone, and nothing
// new is made afterwards, on every OS. An early end is for good, so each
// case runs in a child process of its own (a death test).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "selftests/platform/process_helper.h"
#include "selftests/wait_until.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fputs(what.c_str(), stderr);
  std::_Exit(1);
}

// A folder of the death test's own that no early end removes: the child
// names itself in it, and it must outlive the end to be read.
std::string unowned_dir(const char* name) {
  auto temp = platform::temp_dir();
  if (!temp) fail("temp_dir failed: " + temp.error().describe());
  std::string dir =
      platform::join_path(temp.value(), name + std::to_string(platform::process_id()));
  if (!platform::create_dir(dir)) fail("create_dir failed: " + dir);
  return dir;
}

// Whether a name in a folder of the helper's "hold" children is one that a
// child wrote: its process id.
bool is_process_id(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The process ids the helper's "hold" children wrote into `dir`.
std::vector<std::string> named_children(const std::string& dir) {
  auto names = platform::list_dir(dir);
  if (!names) fail("list_dir failed: " + names.error().describe());
  std::vector<std::string> pids;
  for (const std::string& name : names.value()) {
    if (is_process_id(name)) pids.push_back(name);
  }
  return pids;
}

// Runs a child that holds a file in `dir`, names itself there and waits to
// be ended.
platform::Command holding_child(const std::string& dir, const std::string& held) {
  return platform_test::helper_cmd({"hold", platform::join_path(dir, held), dir, "close"});
}

void end_early_undoes_what_is_owned() {
  const std::string ready = unowned_dir("end-early-");
  auto home = platform::create_temp_dir();
  if (!home) fail("create_temp_dir failed");
  if (!platform::write_file(platform::join_path(home.value(), "file"), "x"))
    fail("write_file failed");
  auto removed = platform::create_temp_dir();
  if (!removed) fail("create_temp_dir failed");
  platform::remove_dir_all(removed.value());

  std::optional<platform::Result<platform::ChildOutput, platform::ProcessError>> ran;
  std::thread runner([&] { ran = platform::run_process(holding_child(ready, "held"), ""); });
  (void)selftest::wait_until([&] { return !named_children(ready).empty(); });
  const std::vector<std::string> held = named_children(ready);
  if (held.size() != 1) fail("the child did not name itself");

  platform::end_early();
  runner.join();
  if (!ran || !*ran) fail("the run of the ended child failed");
  const platform::Result<bool> running = platform::testing::process_running(std::stoull(held[0]));
  if (!running.ok() || running.value()) fail("the running child was not ended");
  const auto absent = [](const std::string& path) {
    const platform::Result<bool> there = platform::exists(path);
    return there.ok() && !there.value();
  };
  if (!absent(home.value())) fail("an owned directory is left");
  if (!absent(removed.value())) fail("a removed directory came back");

  if (platform::create_temp_dir()) fail("a directory was made after the end");
  if (platform::create_dir_all(platform::join_path(home.value(), "again")).ok() ||
      !absent(home.value()))
    fail("a removed directory was made again after the end");
  auto late = platform::run_process(platform_test::helper_cmd({"exit", "0"}), "");
  if (late || late.error().stage != platform::ProcessStage::spawn)
    fail("a child started after the end");
  platform::end_early();  // a second call finds nothing left
  platform::remove_dir_all(ready);
  std::fputs("undone", stderr);
  std::_Exit(0);
}

// What running children left, in a session of its own or through a child
// that has exited, is ended by an early end before it returns.
void end_early_ends_what_children_left() {
  const std::string ready = unowned_dir("left-");
  const std::string never = platform::join_path(ready, "never");
  std::vector<std::string> dirs;
  std::vector<std::thread> runs;
  for (const char* how : {"session", "double"}) {
    dirs.push_back(platform::join_path(ready, how));
    if (!platform::create_dir(dirs.back())) fail("create_dir failed");
    runs.emplace_back([how, dir = dirs.back(), never] {
      (void)platform::run_process(
          platform_test::helper_cmd(
              {"leave_and_wait", how, platform_test::helper, dir, "plain", "-", never}),
          "");
    });
  }
  for (const std::string& dir : dirs) {
    if (!selftest::wait_until([&] { return !platform::list_dir(dir).value().empty(); }))
      fail("nothing was left in " + dir);
  }
  platform::end_early();
  for (std::thread& run : runs) run.join();
  for (const std::string& dir : dirs) {
    for (const auto& left : platform_test::lingering(dir)) {
      if (left.running) fail(left.pid + " outlived the end");
    }
    platform::remove_dir_all(dir);
  }
  platform::remove_dir_all(ready);
  std::fputs("ended", stderr);
  std::_Exit(0);
}

TEST(EndEarly, EndsWhatChildrenLeftHoweverItLeft) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_early_ends_what_children_left(), ::testing::ExitedWithCode(0), "^ended$");
}

TEST(EndEarly, EndsChildrenRemovesTempDirsThenMakesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_early_undoes_what_is_owned(), ::testing::ExitedWithCode(0), "^undone$");
}

// A program that ends early and exits while its threads start children, as
// the runner ends on an interrupt: each start is refused or its child is
// ended with the others, wherever in the start the end falls. Started
// detached, the racer is in no job of ours on Windows, so only its own end
// can take its children.
TEST(EndEarly, StartsRacingTheEndLeaveNoChild) {
  // A few ends, each falling somewhere else among the starts.
  for (int round = 0; round < 3; ++round) {
    auto dir = platform::create_temp_dir();
    ASSERT_TRUE(dir.ok()) << dir.error().describe();
    ASSERT_TRUE(platform::testing::start_detached(
                    platform_test::helper, {"race_the_end", platform_test::helper, dir.value()})
                    .ok());
    // The racer names itself by a file's name, which appears whole.
    std::string racer;
    ASSERT_TRUE(selftest::wait_until([&] {
      auto names = platform::list_dir(dir.value());
      for (const std::string& name : names ? names.value() : std::vector<std::string>{}) {
        if (name.starts_with("racer-")) racer = name.substr(6);
      }
      return !racer.empty();
    }));
    ASSERT_TRUE(selftest::wait_until([&] {
      const platform::Result<bool> running = platform::testing::process_running(std::stoull(racer));
      return running.ok() && !running.value();
    })) << "the racer did not end";
    auto names = platform::list_dir(dir.value());
    ASSERT_TRUE(names.ok()) << names.error().describe();
    std::size_t children = 0;
    for (const std::string& name : names.value()) {
      if (!is_process_id(name)) continue;
      ++children;
      const platform::Result<bool> running = platform::testing::process_running(std::stoull(name));
      ASSERT_TRUE(running.ok()) << running.error().describe();
      EXPECT_FALSE(running.value()) << "child " << name << " outlived the end";
    }
    EXPECT_GE(children, 4u) << "the starts never got going";
    platform::remove_dir_all(dir.value());
  }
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

// Settled, a directory kept under a confirmed token is no longer owned: an
// early end leaves it. One kept under a token never confirmed, or under none,
// is removed as the kept directories are settled; what is kept later, or was
// never owned, is refused.
void settled_dirs_stay() {
  auto kept = platform::create_temp_dir();
  auto kept_late = platform::create_temp_dir();
  auto unconfirmed = platform::create_temp_dir();
  auto untied = platform::create_temp_dir();
  auto late = platform::create_temp_dir();
  if (!kept || !kept_late || !unconfirmed || !untied || !late) fail("create_temp_dir failed");
  if (platform::keep_token() != 0) fail("a thread starts with a token");
  if (platform::keep_dir(kept.value() + "x")) fail("kept a directory that is not owned");
  if (!platform::keep_dir(untied.value())) fail("keep_dir refused");
  if (platform::set_keep_token(7) != 0 || platform::keep_token() != 7) fail("no token 7");
  if (!platform::keep_dir(kept.value())) fail("keep_dir refused");
  platform::confirm_kept(7);
  if (!platform::keep_dir(kept_late.value())) fail("keep_dir refused");
  platform::set_keep_token(8);
  if (!platform::keep_dir(unconfirmed.value())) fail("keep_dir refused");
  platform::settle_kept_dirs();
  if (platform::keep_dir(late.value())) fail("kept after settling");
  if (!gone(unconfirmed.value())) fail("a directory kept under a token never confirmed was left");
  if (!gone(untied.value())) fail("a directory kept under no token was left");
  platform::end_early();
  if (gone(kept.value()) || gone(kept_late.value())) fail("a settled directory was removed");
  if (!gone(late.value())) fail("a directory refused keeping was left");
  platform::remove_dir_all(kept.value());
  platform::remove_dir_all(kept_late.value());
  std::fputs("kept", stderr);
  std::_Exit(0);
}

TEST(EndEarly, KeptDirsGoUnlessSettled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_early_removes_kept_dirs(), ::testing::ExitedWithCode(0), "^removed$");
  EXPECT_EXIT(settled_dirs_stay(), ::testing::ExitedWithCode(0), "^kept$");
}

}  // namespace
