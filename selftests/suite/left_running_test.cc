// What a tool run left running, and the run ended, is named where a person
// who looks for it looks: in the trace and in a failed test's records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "runner/core/settings.h"

namespace {

std::string read(const std::string& path) {
  auto bytes = platform::read_file(path);
  EXPECT_TRUE(bytes.ok()) << bytes.error().describe();
  return bytes ? bytes.value() : std::string();
}

// hook-check leaves a child in a session of its own and exits 1: the trace
// line of the run and the run's record name the child by its id and command
// name, and the verdict is the exit code's.
TEST(LeftRunning, IsNamedInTheTraceAndTheRecords) {
  if (SELFTESTS_ON_WINDOWS) GTEST_SKIP() << "on Windows a run's job ends what it left, unnamed";
  const std::string tmp = platform::create_temp_dir().value();
  const std::string pids = platform::create_temp_dir().value();
  const std::vector<std::pair<std::string, std::string>> env = {
      {"TMPDIR", tmp},
      {"FAULTY_VORN_FAULT", "check_exit_1_leaving_child"},
      {"FAULTY_VORN_PIDS", pids},
      {"HOOKRUN_KEEP_FAILED", "1"},
      {"HOOKRUN_TRACE", "1"},
      {runner::settings::backtrace, "0"},
      {runner::settings::nocapture, "0"}};
  auto ran = platform::run_process(
      {HOOK_CHAIN_FAULTY, {"--exact", "hook_check_no_messages_returns_empty"}, env}, "");
  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  const std::string& out = ran.value().out;
  EXPECT_EQ(ran.value().code, 101) << out;
  const std::vector<std::string> children = platform::list_dir(pids).value();
  ASSERT_EQ(children.size(), 1u);
  const std::string named = read(platform::join_path(pids, children[0])) + " faulty_vorn";
  EXPECT_NE(out.find(", left running (ended): " + named + ", stderr: "), std::string::npos) << out;
  EXPECT_NE(out.find("assertion `left == right` failed: hook-check should always exit 0"),
            std::string::npos)
      << out;
  std::string result;
  const std::vector<std::string> kept = platform::list_dir(tmp).value();
  for (const std::string& name : kept) {
    if (!name.ends_with(".runs")) continue;
    const std::string run = platform::join_path(platform::join_path(tmp, name), "1");
    result = read(platform::join_path(run, "result.txt"));
  }
  EXPECT_NE(result.find("\nleft running (ended): " + named + "\n"), std::string::npos) << result;
  platform::remove_dir_all(tmp);
  platform::remove_dir_all(pids);
}

}  // namespace
