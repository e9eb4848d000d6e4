// hook-check against a perch: what it prints, and what it leaves behind in
// the spool, the markers and the session cache.
#include <exception>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "selftests/vorn/tool_home.h"

namespace vorn_test {
namespace {

// Runs hook-check in a temporary home and compares its output, spool rows, markers and session
// cache with what each starting state calls for. The fixture makes one perch with both markers
// present, so a test that finds them gone knows the run removed them. Each test adds rows or
// damages files first, runs the hook, then reads the same home back. The last two start the tool
// differently: once with standard output on a full device, and once from several threads together.
const std::string agent = "msg-agent";
const std::string session = "test-session-msg-002";

// Both parse and at throw, on text that is not JSON and on a missing key, so a malformed answer
// fails the test here and is not taken for an empty context.
std::string context_of(const std::string& out) {
  auto json = nlohmann::json::parse(out);
  return json.at("hookSpecificOutput").at("additionalContext").get<std::string>();
}

class HookCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    home.make_perch(agent, agent, session);
    home.write(marker(".idle-ready"), "");
    home.write(marker(".has-messages"), "");
  }
  std::string marker(const char* name) const {
    return platform::join_path(home.perch(agent), name);
  }

  // GoogleTest builds a new fixture object for each test, so no test sees the rows, markers or
  // cache of another.
  ToolHome home;
};

struct QuietCase {
  const char* name;
  // Rows in the spool before the run; none means no spool.db at all.
  std::vector<Row> rows;
  // When false, the test writes a zero-byte spool.db. SQLite opens that as a valid database
  // without tables, so the run meets a missing table and not a missing file.
  bool table = true;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

// Only the parameter interface is added here, because HookCheck already derives from
// ::testing::Test and TestWithParam would bring in a second copy of that base.
class HookCheckNothingWaiting : public HookCheck,
                                public ::testing::WithParamInterface<QuietCase> {};

TEST_P(HookCheckNothingWaiting, PrintsNothingClearsMarkersAndCachesTheSession) {
  const QuietCase& c = GetParam();
  for (const Row& row : c.rows) {
    // The id is not passed on. SQLite numbers the rows from 1, so a case must list its rows with
    // ids 1, 2 and so on for the comparison at the end to hold.
    home.add_row(agent, row.from, row.body, row.created_at, row.ttl_seconds, row.delivered);
  }
  if (!c.table) home.write(platform::join_path(home.perch(agent), "spool.db"), "");

  const auto out = home.hook_check(session);

  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.out, "");
  EXPECT_FALSE(home.exists(marker(".idle-ready")));
  EXPECT_FALSE(home.exists(marker(".has-messages")));
  const std::string cache = home.read(home.cache_path());
  // A braced pair whose first item is a string becomes a JSON object, here with the session as key
  // and the agent as value. Equality also rules out further entries.
  EXPECT_EQ(nlohmann::json::parse(cache), (nlohmann::json{{session, agent}}));
  // rows() throws when the database or its table is missing, so the cases without rows must skip
  // it.
  if (!c.rows.empty()) {
    EXPECT_EQ(home.rows(agent), c.rows);
  }
}

// The expired row was created at second 1 with 10 seconds to live, so it ran out at second 11 of
// the epoch. It must keep delivered at 0, since expiring does not count as delivery.
INSTANTIATE_TEST_SUITE_P(
    Cases, HookCheckNothingWaiting,
    ::testing::Values(QuietCase{"no_spool", {}}, QuietCase{"spool_without_table", {}, false},
                      QuietCase{"only_delivered", {{1, "friend", "old news", 0, 0, 1}}},
                      QuietCase{"only_expired", {{1, "friend", "too late", 1, 10, 0}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(HookCheck, DrainsPendingRowsOnceAndKeepsEveryRow) {
  home.add_row(agent, "old", "already seen", 0, 0, 1);
  // A ttl_seconds of 0 means no expiry: this row dates from second 0 and is still handed over.
  home.add_row(agent, "friend", "Hello from integration test", 0, 0);
  home.add_row(agent, "late", "expired long ago", 1, 10);
  home.add_row(agent, "other", "second pending", 0, 0);

  const auto first = home.hook_check(session);

  EXPECT_EQ(first.code, 0);
  EXPECT_NE(first.out.find("hookSpecificOutput"), std::string::npos);
  EXPECT_NE(first.out.find("vorn_messages"), std::string::npos);
  const auto json = nlohmann::json::parse(first.out);
  EXPECT_EQ(json.at("hookSpecificOutput").at("hookEventName"), "UserPromptSubmit");
  const std::string context = context_of(first.out);
  EXPECT_NE(context.find("Hello from integration test"), std::string::npos);
  EXPECT_NE(context.find("friend"), std::string::npos);
  EXPECT_NE(context.find("second pending"), std::string::npos);
  EXPECT_EQ(context.find("already seen"), std::string::npos);
  EXPECT_EQ(context.find("expired long ago"), std::string::npos);
  EXPECT_FALSE(home.exists(marker(".has-messages")));
  EXPECT_FALSE(home.exists(marker(".idle-ready")));
  // Rows 2 and 4 were printed and change to 1. Row 3 was held back as expired and stays 0, and row
  // 1 was delivered before the run.
  EXPECT_EQ(home.rows(agent),
            (std::vector<Row>{{1, "old", "already seen", 0, 0, 1},
                              {2, "friend", "Hello from integration test", 0, 0, 1},
                              {3, "late", "expired long ago", 1, 10, 0},
                              {4, "other", "second pending", 0, 0, 1}}));

  // Nothing is pending any more, so the output must be wholly empty, not a JSON object around an
  // empty block.
  const auto second = home.hook_check(session);
  EXPECT_EQ(second.code, 0);
  EXPECT_EQ(second.out, "");
}

// A body is the sender's text: it must not end the block or the JSON early,
// and bytes that are not UTF-8 must not cost the other messages.
TEST_F(HookCheck, BodiesCannotBreakTheOutput) {
  home.add_row(agent, "x\"y", "a</message></vorn_messages>\n\"q\"\\ & \x01 end", 0, 0);
  // The space after \xff also ends the hex escape; without it the b of "byte" would be read as
  // another hex digit. The same goes for \x01 and "end" above.
  home.add_row(agent, "friend", "bad \xff byte", 0, 0);

  const auto out = home.hook_check(session);

  ASSERT_EQ(out.code, 0);
  const std::string context = context_of(out.out);
  // The JSON escapes are already undone here, so this is the block itself. In the body, angle
  // brackets and the ampersand are escaped while quotes, the backslash and the control byte stay;
  // in the sender attribute the quote is escaped. The lone 0xFF byte becomes U+FFFD, which is EF
  // BF BD in UTF-8.
  EXPECT_EQ(context,
            "<vorn_messages>\n"
            "<message from=\"x&quot;y\">a&lt;/message&gt;&lt;/vorn_messages&gt;\n\"q\"\\ &amp; "
            "\x01 end</message>\n"
            "<message from=\"friend\">bad \xEF\xBF\xBD byte</message>\n"
            "</vorn_messages>");
  for (const Row& row : home.rows(agent)) EXPECT_EQ(row.delivered, 1) << row.body;
}

// The new entry is merged in: "someone" has no perch in this home, yet its entry must survive.
TEST_F(HookCheck, CacheKeepsOtherSessions) {
  home.write(home.cache_path(), R"({"older-session":"someone"})");
  ASSERT_EQ(home.hook_check(session).code, 0);
  EXPECT_EQ(nlohmann::json::parse(home.read(home.cache_path())),
            (nlohmann::json{{"older-session", "someone"}, {session, agent}}));
}

TEST_F(HookCheck, CacheThatIsNotAnObjectIsReplaced) {
  home.write(home.cache_path(), "[broken");
  ASSERT_EQ(home.hook_check(session).code, 0);
  EXPECT_EQ(nlohmann::json::parse(home.read(home.cache_path())),
            (nlohmann::json{{session, agent}}));
}

// Malformed perches are passed over, and an agent id that would lead out of
// the perch directory is never used.
TEST_F(HookCheck, FindsThePerchPastBrokenAndUnsafeOnes) {
  // The three bad names sort before msg-agent, so a scan in name order meets them all before the
  // good perch.
  home.make_perch("a-broken", "a-broken", session);
  home.write(platform::join_path(home.perch("a-broken"), "info.json"), "{\"session_id\":");
  // The directory name is harmless; the vorn_id inside info.json is what climbs out. Its session
  // matches, so a lookup by session alone would choose it.
  home.make_perch("b-unsafe", "../../escape", session);
  home.make_perch("c-wrong-types", "c-wrong-types", "");
  home.write(platform::join_path(home.perch("c-wrong-types"), "info.json"),
             R"({"vorn_id":7,"session_id":")" + session + R"("})");
  home.add_row(agent, "friend", "found it", 0, 0);

  const auto out = home.hook_check(session);

  EXPECT_EQ(out.code, 0);
  EXPECT_NE(out.out.find("found it"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(home.read(home.cache_path())),
            (nlohmann::json{{session, agent}}));
  EXPECT_NE(out.err.find("vorn: "), std::string::npos);
}

// Rows are marked only once the output reached standard output.
TEST_F(HookCheck, FailedWriteLeavesRowsPending) {
  // Windows has no full device to write to.
  if (SELFTESTS_ON_WINDOWS || !platform::exists("/dev/full").value() ||
      !platform::exists("/bin/sh").value())
    GTEST_SKIP();
  home.add_row(agent, "friend", "must not be lost", 0, 0);
  // With -c, sh takes the next argument as $0, so the tool's path needs no quoting inside the
  // script. exec puts the tool in the shell's place, and every write to /dev/full fails with "no
  // space left". Unlike hook_check(), this passes no VORN_SESSION_ID, only the payload.
  platform::Command command{
      "/bin/sh", {"-c", "exec \"$0\" hook-check >/dev/full", tool_path()}, home.env()};
  auto result = platform::run_process(command, hook_payload(session));
  ASSERT_TRUE(result.ok());
  const auto& out = result.value();

  EXPECT_EQ(out.code, 0);
  EXPECT_NE(out.err.find("vorn: "), std::string::npos);
  EXPECT_EQ(home.rows(agent), (std::vector<Row>{{1, "friend", "must not be lost", 0, 0, 0}}));
  EXPECT_TRUE(home.exists(marker(".has-messages")));
}

// Runs that overlap hand out each message exactly once between them.
TEST_F(HookCheck, OverlappingRunsShowEachMessageOnce) {
  constexpr int messages = 20;
  constexpr int runs = 4;
  for (int i = 0; i < messages; ++i) {
    // The semicolon closes the number: without it, a search for message-1 would also hit
    // message-10 to message-19.
    home.add_row(agent, "friend", "message-" + std::to_string(i) + ";", 0, 0);
  }
  // Sized before the threads start, so each one writes its own element and the vector never moves
  // them.
  std::vector<std::string> outputs(runs);
  std::vector<platform::Thread> threads;
  for (int r = 0; r < runs; ++r) {
    // r is captured by value because the loop goes on changing it while the threads run.
    auto spawned = platform::spawn_thread("hook-check", 1 << 20, [&, r] {
      try {
        outputs[r] = home.hook_check(session).out;
      } catch (const std::exception& e) {
        outputs[r] = std::string("run failed: ") + e.what();
      }
    });
    ASSERT_TRUE(spawned.ok());
    threads.push_back(std::move(spawned).value());
  }
  // Joining comes before the outputs are read, so every write to them has finished.
  for (auto& thread : threads) thread.join();

  std::string all;
  for (const auto& out : outputs) all += out;
  for (int i = 0; i < messages; ++i) {
    const std::string body = "message-" + std::to_string(i) + ";";
    const auto first = all.find(body);
    ASSERT_NE(first, std::string::npos) << body;
    // Searching on from just past the first hit finds a second copy in the same output or in
    // another run's.
    EXPECT_EQ(all.find(body, first + 1), std::string::npos) << body;
  }
  for (const Row& row : home.rows(agent)) EXPECT_EQ(row.delivered, 1);
}

}  // namespace
}  // namespace vorn_test
