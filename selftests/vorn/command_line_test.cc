// Bad input to the hooks changes nothing; bad commands get the usage.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selftests/vorn/tool_home.h"

namespace vorn_test {
namespace {

const std::string session = "test-session-bad-001";

struct BadPayload {
  const char* name;
  std::string payload;
};

void PrintTo(const BadPayload& c, std::ostream* os) { *os << c.name; }

class HookPayloadRefused : public ::testing::TestWithParam<std::tuple<const char*, BadPayload>> {};

// With markers, a pending row and no cache in place, a refused run must
// leave every byte as it was and still exit 0.
TEST_P(HookPayloadRefused, ExitsZeroPrintsNothingChangesNothing) {
  const auto& [command, bad] = GetParam();
  ToolHome home;
  home.make_perch("agent", "agent", session);
  home.add_row("agent", "friend", "pending", 0, 0);
  home.write(platform::join_path(home.perch("agent"), ".idle-ready"), "");
  home.write(platform::join_path(home.perch("agent"), ".has-messages"), "");
  const auto before = home.snapshot();

  const auto out = home.run({command}, bad.payload, {{"VORN_SESSION_ID", session}});

  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err.rfind("vorn: ", 0), 0u) << out.err;
  EXPECT_EQ(home.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HookPayloadRefused,
    ::testing::Combine(::testing::Values("hook-check", "hook-idle"),
                       ::testing::Values(BadPayload{"missing", ""}, BadPayload{"blank", " \n"},
                                         BadPayload{"not_json", "session_id=" + session},
                                         BadPayload{"truncated", R"({"session_id":")" + session},
                                         BadPayload{"array", R"([")" + session + R"("])"},
                                         BadPayload{"no_session", R"({"hook_event_name":"Stop"})"},
                                         BadPayload{"number_session", R"({"session_id":7})"},
                                         BadPayload{"empty_session", R"({"session_id":""})"},
                                         BadPayload{"unknown_session",
                                                    R"({"session_id":"nobody-999"})"})),
    [](const auto& param_info) {
      std::string name = std::get<0>(param_info.param);
      for (char& c : name)
        if (c == '-') c = '_';
      return name + "_" + std::get<1>(param_info.param).name;
    });

struct BadCommand {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const BadCommand& c, std::ostream* os) { *os << c.name; }

class CommandRefused : public ::testing::TestWithParam<BadCommand> {};

TEST_P(CommandRefused, ExitsTwoWithUsage) {
  ToolHome home;
  const auto out = home.run(GetParam().args, "");
  EXPECT_EQ(out.code, 2);
  EXPECT_EQ(out.out, "");
  EXPECT_NE(out.err.find("usage: vorn"), std::string::npos) << out.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandRefused,
                         ::testing::Values(BadCommand{"none", {}},
                                           BadCommand{"unknown", {"hook-stop"}},
                                           BadCommand{"wrong_case", {"HOOK-CHECK"}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Which directory holds the perches: QEV_HOME first, then .qev in HOME, then
// in USERPROFILE; an empty value counts as unset.
struct DataDirCase {
  const char* name;
  Env env;     // applied over the usual three, with <home> replaced
  bool finds;  // whether the perch in <home>/.qev is found
};

void PrintTo(const DataDirCase& c, std::ostream* os) { *os << c.name; }

class DataDir : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(DataDir, PicksTheRightDirectory) {
  ToolHome home;
  home.make_perch("agent", "agent", session);
  Env env = GetParam().env;
  for (auto& [name, value] : env) {
    if (value.rfind("<home>", 0) == 0) value = home.home() + value.substr(6);
  }
  ASSERT_TRUE(platform::create_dir_all(
      platform::join_path(platform::join_path(home.home(), "elsewhere"), "vornery")));

  const auto out = home.run({"hook-idle"}, hook_payload(session), env);

  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(home.exists(platform::join_path(home.perch("agent"), ".idle-ready")), GetParam().finds)
      << out.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataDir,
    ::testing::Values(
        DataDirCase{
            "qev_home", {{"HOME", "<home>/elsewhere"}, {"USERPROFILE", "<home>/elsewhere"}}, true},
        DataDirCase{"qev_home_wins_over_home", {{"QEV_HOME", "<home>/elsewhere"}}, false},
        DataDirCase{"empty_qev_home_uses_home", {{"QEV_HOME", ""}}, true},
        DataDirCase{"empty_home_uses_userprofile",
                    {{"QEV_HOME", ""}, {"HOME", ""}, {"USERPROFILE", "<home>"}},
                    true},
        DataDirCase{"home_wins_over_userprofile",
                    {{"QEV_HOME", ""}, {"USERPROFILE", "<home>/elsewhere"}},
                    true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct NoDataDirCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  // A hook reads its payload first; deliver refuses before reading the body,
  // so it is sent none (a body it never reads would race its exit: a broken
  // pipe).
  bool payload;
};

void PrintTo(const NoDataDirCase& c, std::ostream* os) { *os << c.name; }

class NoDataDir : public ::testing::TestWithParam<NoDataDirCase> {};

// Every place the data directory could come from is empty: each command says
// so on standard error, a hook still exits 0, and nothing is written.
TEST_P(NoDataDir, SaysSoAndChangesNothing) {
  ToolHome home;
  home.make_perch("agent", "agent", session);
  const auto before = home.snapshot();

  const auto out = home.run(GetParam().args, GetParam().payload ? hook_payload(session) : "",
                            {{"QEV_HOME", ""}, {"HOME", ""}, {"USERPROFILE", ""}});

  EXPECT_EQ(out.code, GetParam().code);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "vorn: no data directory: QEV_HOME, HOME and USERPROFILE are all unset\n");
  EXPECT_EQ(home.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoDataDir,
    ::testing::Values(NoDataDirCase{"hook_check", {"hook-check"}, 0, true},
                      NoDataDirCase{"hook_idle", {"hook-idle"}, 0, true},
                      NoDataDirCase{"deliver", {"deliver", "agent", "sender"}, 2, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vorn_test
