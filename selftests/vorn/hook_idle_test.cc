// hook-idle marks the agent idle and hands nothing over.
#include <string>

#include <gtest/gtest.h>

#include "selftests/vorn/tool_home.h"

namespace vorn_test {
namespace {

TEST(HookIdle, MarksIdleAndLeavesInboxAndSpoolAlone) {
  ToolHome home;
  const std::string agent = "idle-drain-agent";
  const std::string session = "test-session-idle-drain-005";
  home.make_perch(agent, agent, session);
  const std::string message = platform::join_path(platform::join_path(home.perch(agent), "inbox"),
                                                  "1700000000000000000-99999.msg");
  home.write(message, "__REPLY_TO__:late-sender\nLate message for idle drain");
  home.add_row(agent, "friend", "still pending", 0, 0);
  home.write(platform::join_path(home.perch(agent), ".has-messages"), "");
  auto before = home.snapshot();

  const auto out = home.hook_idle(session);

  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.out, "");
  auto after = home.snapshot();
  const std::string idle = agent + "/.idle-ready";
  ASSERT_EQ(after.count(".qev/vornery/" + idle), 1u);
  EXPECT_EQ(after[".qev/vornery/" + idle], "");
  after.erase(".qev/vornery/" + idle);
  // No session cache, no inbox change, no spool change, flag kept.
  EXPECT_EQ(after, before);

  // Idle twice is still idle.
  EXPECT_EQ(home.hook_idle(session).code, 0);
  EXPECT_TRUE(home.exists(platform::join_path(home.perch(agent), ".idle-ready")));
}

}  // namespace
}  // namespace vorn_test
