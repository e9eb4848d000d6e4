// A temporary folder whose path is at or past Windows' classic limit of 260
// characters. The suite takes the folder as the OS reports it: when the OS
// cannot report it, every test fails with the generic message naming the
// query and the OS error, and no other folder is used in its place; when it
// does, the homes are made there, work at their length, and are removed.
// On Windows a launcher of ours sets TMP and TEMP (Wine takes them from its
// registry for a program started from Linux) and says what the query answers
// there; the faulty stand-in, faults off, records each home it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "selftests/e2e/suite_names.h"

namespace {

struct Row {
  const char* label;
  std::size_t length;  // of the temporary folder's path
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.label; }

const Row rows[] = {{"past_the_limit", 300}, {"just_below_the_limit", 250}};

using e2e::suite_test_names;

// What the OS's temp-path query answered: the folder, or the call and its
// error code.
struct Answer {
  std::optional<std::string> folder;
  std::string call;
  std::string code;
};

std::optional<Answer> launcher_answer(const std::string& err) {
  static const std::regex gives("^launcher: (GetTempPath2?W) gives ([^\n]*)\n");
  static const std::regex fails("^launcher: (GetTempPath2?W) fails with error ([0-9]+)\n");
  std::smatch m;
  if (std::regex_search(err, m, gives)) return Answer{m[2].str(), m[1].str(), ""};
  if (std::regex_search(err, m, fails)) return Answer{std::nullopt, m[1].str(), m[2].str()};
  return std::nullopt;
}

// A directory that cannot be listed fails the test instead of passing for
// an empty one.
std::vector<std::string> names_in(const std::string& dir) {
  auto listed = platform::list_dir(dir);
  EXPECT_TRUE(listed.ok()) << listed.error().describe();
  return listed ? std::move(listed).value() : std::vector<std::string>{};
}

std::size_t count(const std::string& text, const std::regex& pattern) {
  return static_cast<std::size_t>(std::distance(
      std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

class LongTemp : public ::testing::TestWithParam<Row> {};

TEST_P(LongTemp, HomesGoWhereTheOsSaysOrEveryTestFails) {
  const Row& row = GetParam();
  auto scratch = platform::create_temp_dir();
  ASSERT_TRUE(scratch) << scratch.error().describe();
  std::string tmp = scratch.value();
  ASSERT_LT(tmp.size() + 2, row.length) << tmp;
  while (row.length - tmp.size() > 101) tmp = platform::join_path(tmp, std::string(100, 't'));
  tmp = platform::join_path(tmp, std::string(row.length - tmp.size() - 1, 't'));
  ASSERT_EQ(tmp.size(), row.length);
  ASSERT_TRUE(platform::create_dir_all(tmp)) << tmp;
  const std::string homes = platform::join_path(scratch.value(), "homes");
  ASSERT_TRUE(platform::create_dir(homes));

  platform::Command cmd{HOOK_CHAIN_FAULTY_EXE,
                        {"--test-threads", "1"},
                        {{"FAULTY_VORN_HOMES", homes},
                         {"HOOKRUN_BACKTRACE", "0"},
                         {"HOOKRUN_NOCAPTURE", "0"},
                         {"HOOKRUN_SHUFFLE", "0"}}};
  if (SELFTESTS_ON_WINDOWS) {
    cmd.args.insert(cmd.args.begin(), {"--env", "TMP=" + tmp, "--env", "TEMP=" + tmp, "--say-temp",
                                       "--", cmd.program});
    cmd.program = WINDOWS_LAUNCHER_EXE;
  } else {
    cmd.env.emplace_back("TMPDIR", tmp);
  }
  auto ran = platform::run_process(cmd, "");
  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  const platform::ChildOutput& result = ran.value();
  const std::optional<Answer> answer =
      SELFTESTS_ON_WINDOWS ? launcher_answer(result.err) : Answer{tmp, "TMPDIR", ""};
  ASSERT_TRUE(answer) << result.err;

  if (!answer->folder) {
    // Every test fails at its first step, before any tool runs.
    EXPECT_EQ(result.code, 101);
    for (const std::string& name : suite_test_names())
      EXPECT_NE(result.out.find("test " + name + " ... FAILED\n"), std::string::npos) << name;
    const std::regex message("\nan operation that must succeed returned an error: " + answer->call +
                             ": [^\n]* \\(os error " + answer->code + "\\)\n");
    EXPECT_EQ(count(result.out, message), suite_test_names().size()) << result.out;
    EXPECT_TRUE(names_in(homes).empty());
  } else {
    EXPECT_EQ(result.code, 0) << result.out << result.err;
    for (const std::string& name : suite_test_names())
      EXPECT_NE(result.out.find("test " + name + " ... ok\n"), std::string::npos) << name;
    std::string folder = *answer->folder;
    if (!folder.empty() && folder.back() != platform::path_separator())
      folder += platform::path_separator();
    const std::vector<std::string> runs = names_in(homes);
    EXPECT_FALSE(runs.empty());
    for (const std::string& run : runs) {
      auto qev_home = platform::read_file(platform::join_path(homes, run));
      ASSERT_TRUE(qev_home) << qev_home.error().describe();
      // QEV_HOME is the home's .qev.
      const std::string home =
          qev_home.value().substr(0, qev_home.value().rfind(platform::path_separator()));
      EXPECT_TRUE(home.starts_with(folder)) << home << " is not in " << folder;
      EXPECT_FALSE(platform::exists(home).value()) << home;
    }
  }
  for (const std::string& name : names_in(tmp)) ADD_FAILURE() << "left behind: " << name;
  platform::remove_dir_all(scratch.value());
}

INSTANTIATE_TEST_SUITE_P(Program, LongTemp, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& param_info) {
                           return param_info.param.label;
                         });

}  // namespace
