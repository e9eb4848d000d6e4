// deliver queues a message that the next hook-check hands over.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selftests/vorn/tool_home.h"

namespace vorn_test {
namespace {

// Runs the tool's deliver command in a throw-away home and judges it by the exit code, the spool
// rows and the marker files. The first test carries one message through a full cycle: deliver
// stores the row and raises .has-messages, hook-check prints it and clears that flag, and
// hook-idle sets .idle-ready. Its steps share one home, so their order matters. The other tests
// cover a spool that already holds a row, and arguments that are refused with the home left
// unchanged.
TEST(Deliver, ChainDeliverCheckIdle) {
  ToolHome home;
  const std::string agent = "chain-agent";
  const std::string session = "test-session-chain-007";
  home.make_perch(agent, agent, session);
  const std::string perch = home.perch(agent);
  // Read before the run and in whole seconds, so a row stored within the same second is equal and
  // the later check has to be >=.
  const std::int64_t before = static_cast<std::int64_t>(platform::wall_clock().value().seconds);

  const auto delivered = home.run({"deliver", agent, "test-sender"}, "Chain test message\n");
  ASSERT_EQ(delivered.code, 0) << delivered.err;
  EXPECT_TRUE(home.exists(platform::join_path(perch, ".has-messages")));
  const auto rows = home.rows(agent);
  // Fatal, because rows[0] below would read past the end of an empty vector.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].from, "test-sender");
  EXPECT_EQ(rows[0].body, "Chain test message\n");
  EXPECT_GE(rows[0].created_at, before);
  EXPECT_EQ(rows[0].ttl_seconds, 0);
  EXPECT_EQ(rows[0].delivered, 0);

  const auto checked = home.hook_check(session);
  EXPECT_EQ(checked.code, 0);
  EXPECT_NE(checked.out.find("Chain test message"), std::string::npos) << checked.out;
  EXPECT_FALSE(home.exists(platform::join_path(perch, ".has-messages")));
  // The marker is still absent here, so its presence further down can only come from the hook-idle
  // run.
  EXPECT_FALSE(home.exists(platform::join_path(perch, ".idle-ready")));

  const auto idle = home.hook_idle(session);
  EXPECT_EQ(idle.code, 0);
  EXPECT_EQ(idle.out, "");
  EXPECT_TRUE(home.exists(platform::join_path(perch, ".idle-ready")));
  // Handing a message over keeps its row; only the delivered column goes from 0 to 1.
  EXPECT_EQ(home.rows(agent).at(0).delivered, 1);
}

TEST(Deliver, AddsToAnExistingSpool) {
  ToolHome home;
  home.make_perch("a", "a", "s");
  // Stored as already delivered, so a deliver that reset or rewrote old rows would show in the
  // comparison with row 1 below.
  home.add_row("a", "first", "one", 0, 0, 1);
  ASSERT_EQ(home.run({"deliver", "a", "second"}, "two").code, 0);
  const auto rows = home.rows("a");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{1, "first", "one", 0, 0, 1}));
  EXPECT_EQ(rows[1].body, "two");
  EXPECT_EQ(rows[1].delivered, 0);
}

struct BadArgs {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const BadArgs& c, std::ostream* os) { *os << c.name; }

class DeliverRefuses : public ::testing::TestWithParam<BadArgs> {};

// Refused before anything is read or written: no spool, no flag.
TEST_P(DeliverRefuses, ExitsTwoAndWritesNothing) {
  ToolHome home;
  home.make_perch("agent", "agent", "s");
  const auto before = home.snapshot();
  std::vector<std::string> args{"deliver"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());

  // No input: the tool refuses before reading it, so a body could meet a
  // closed pipe and fail the run instead of the assertion.
  const auto out = home.run(args, "");

  EXPECT_EQ(out.code, 2);
  EXPECT_EQ(out.out, "");
  // With position 0, rfind can match only at the very start, so the prefix must open the output.
  EXPECT_EQ(out.err.rfind("vorn: ", 0), 0u) << out.err;
  EXPECT_EQ(home.snapshot(), before);
}

// The slash case names a directory that make_perch really creates, and the dot cases also lead to
// existing directories, so checking that the directory exists would not be enough to refuse them.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeliverRefuses,
    ::testing::Values(
        BadArgs{"no_arguments", {}}, BadArgs{"no_sender", {"agent"}},
        BadArgs{"extra_argument", {"agent", "s", "x"}}, BadArgs{"unknown_agent", {"nobody", "s"}},
        BadArgs{"empty_agent", {"", "s"}}, BadArgs{"dot_agent", {".", "s"}},
        BadArgs{"parent_agent", {"..", "s"}}, BadArgs{"dots_inside_agent", {"a..b", "s"}},
        BadArgs{"slash_agent", {"agent/inbox", "s"}},
        BadArgs{"backslash_agent", {"agent\\inbox", "s"}},
        BadArgs{"colon_agent", {"agent:stream", "s"}}, BadArgs{"empty_sender", {"agent", ""}},
        BadArgs{"slash_sender", {"agent", "a/b"}}, BadArgs{"parent_sender", {"agent", ".."}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vorn_test
