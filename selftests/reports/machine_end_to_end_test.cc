// The built suite in the machine-readable formats, read as their consumers
// read them: every JSON line through jq, the JUnit document through xmllint.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "selftests/reports/external_check.h"
#include "tests/suite_fixtures.h"

namespace {

using machine_reports_test::jq_rejects;
using machine_reports_test::junit_shape_rejects;
using machine_reports_test::kExternalTools;
using machine_reports_test::xmllint_rejects;
using Json = nlohmann::json;

// Every test of the suite, from its registry.
const std::size_t suite_tests = suite::registry.size();
// For splicing into expected text. It must stay below suite_tests, as the constants of one file
// are initialised in the order they are written.
const std::string suite_tests_text = std::to_string(suite_tests);

// Runs the built suite as a child process with empty input and returns its output and exit code.
// The environment list is taken by value because an entry is added to it.
platform::ChildOutput run_suite(std::vector<std::string> args,
                                std::vector<std::pair<std::string, std::string>> env = {}) {
  env.emplace_back("HOOKRUN_BOOTSTRAP", "1");
  // These two arguments go ahead of the caller's own, and the variable above goes with them in
  // each run.
  std::vector<std::string> all = {"-Z", "unstable-options"};
  all.insert(all.end(), args.begin(), args.end());
  auto res = platform::run_process({HOOK_CHAIN_EXE, all, env}, "");
  if (!res) {
    // The function returns a value, so it cannot use ASSERT. The recorded failure makes the test
    // fail whatever its own checks make of the empty result.
    ADD_FAILURE() << "cannot run the suite: " << res.error().error.describe();
    return {};
  }
  return res.value();
}

// Splits the output at its line feeds and parses each piece. For two lines of {} the position goes
// 0, 3, 6 and stops at the size, 6. A piece that is not JSON makes the parser throw, which ends
// the test.
std::vector<Json> parse_lines(const std::string& out) {
  std::vector<Json> lines;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t end = out.find('\n', pos);
    // An unfinished last line is reported and left out, not parsed.
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line has no line feed";
      break;
    }
    lines.push_back(Json::parse(out.substr(pos, end - pos)));
    pos = end + 1;
  }
  return lines;
}

std::size_t count_where(const std::vector<Json>& lines, const std::string& type,
                        const std::string& event) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const Json& j) {
    // A line without one of the members counts as having an empty string there, so it fails to
    // match instead of throwing.
    return j.value("type", "") == type && j.value("event", "") == event;
  }));
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count too: aa is found twice
  // in aaa.
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(SuiteInJson, PassingRun) {
  const auto run = run_suite({"--format", "json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  if (kExternalTools) {
    ASSERT_EQ(jq_rejects(run.out), "") << run.out;
  }
  const auto lines = parse_lines(run.out);
  // A start and a result for each test, plus the suite's first and last line; three tests would
  // give eight lines.
  ASSERT_EQ(lines.size(), 2 * suite_tests + 2) << run.out;
  // Compared as parsed values, so spacing and member order do not matter here.
  EXPECT_EQ(lines.front(), Json::parse(R"({"type":"suite","event":"started","test_count":)" +
                                       suite_tests_text + "}"));
  EXPECT_EQ(count_where(lines, "test", "started"), suite_tests);
  EXPECT_EQ(count_where(lines, "test", "ok"), suite_tests);
  // Show output was not asked for and nothing failed, so no line may carry output.
  for (const Json& j : lines) EXPECT_FALSE(j.contains("stdout")) << j;
  const Json& last = lines.back();
  EXPECT_EQ(last["event"], "ok");
  EXPECT_EQ(last["passed"], suite_tests);
  EXPECT_EQ(last["failed"], 0);
  EXPECT_TRUE(last.contains("exec_time"));
}

TEST(SuiteInJson, TimeLimitFailsEveryTest) {
  // With this limit and --ensure-time each test is expected to run over, and the process to exit
  // with 101.
  const auto run =
      run_suite({"--format", "json", "--ensure-time"}, {{"HOOKRUN_INTEGRATION_TIME", "0,0"}});
  ASSERT_EQ(run.code, 101) << run.out << run.err;
  if (kExternalTools) {
    ASSERT_EQ(jq_rejects(run.out), "") << run.out;
  }
  const auto lines = parse_lines(run.out);
  std::size_t results = 0;
  for (const Json& j : lines) {
    // Leaves the result lines by skipping the suite's lines and the starts.
    if (j["type"] != "test" || j["event"] == "started") continue;
    ++results;
    EXPECT_EQ(j["event"], "failed") << j;
    EXPECT_EQ(j.value("reason", ""), "time limit exceeded") << j;
    EXPECT_TRUE(j.contains("exec_time")) << j;
  }
  // Without this count the loop would also pass on a run that had no result lines.
  EXPECT_EQ(results, suite_tests);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["event"], "failed");
  EXPECT_EQ(lines.back()["failed"], suite_tests);
}

TEST(SuiteInJson, Listing) {
  const auto run = run_suite({"--list", "--format", "json"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  if (kExternalTools) {
    ASSERT_EQ(jq_rejects(run.out), "") << run.out;
  }
  const auto lines = parse_lines(run.out);
  // One line for each test between the discovery line and the completed line. It has to stop the
  // test on a mismatch, as the loop below indexes by this count.
  ASSERT_EQ(lines.size(), suite_tests + 2) << run.out;
  EXPECT_EQ(lines.front(), Json::parse(R"({"type":"suite","event":"discovery"})"));
  for (std::size_t i = 1; i <= suite_tests; ++i) {
    EXPECT_EQ(lines[i]["event"], "discovered");
    EXPECT_EQ(lines[i]["ignore"], false);
    EXPECT_EQ(lines[i]["ignore_message"], "");
    // The parsed path holds a single backslash; the raw output checked below has it doubled.
    EXPECT_NE(lines[i]["source_path"].get<std::string>().find('\\'), std::string::npos);
  }
  EXPECT_EQ(occurrences(run.out, "\\\\"), suite_tests);  // the path's backslash, doubled
  EXPECT_EQ(lines.back(),
            Json::parse(R"({"type":"suite","event":"completed","tests":)" + suite_tests_text +
                        R"(,"benchmarks":0,"total":)" + suite_tests_text + R"(,"ignored":0})"));
}

TEST(SuiteInJunit, PassingRun) {
  const auto run = run_suite({"--format", "junit"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  if (kExternalTools) {
    EXPECT_EQ(xmllint_rejects(run.out), "") << run.out;
    EXPECT_EQ(junit_shape_rejects(run.out), "") << run.out;
  }
  // The whole document is one line, and the next check puts its only line feed at the very end.
  EXPECT_EQ(occurrences(run.out, "\n"), 1u);
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_NE(run.out.find(R"(failures="0" tests=")" + suite_tests_text + R"(" skipped="0" >)"),
            std::string::npos);
  EXPECT_EQ(occurrences(run.out, R"(<testcase classname="integration" name=")"), suite_tests);
  // Each testcase closes itself, so none has a failure or output inside.
  EXPECT_EQ(occurrences(run.out, R"( time="0"/>)"), suite_tests);
}

TEST(SuiteInJunit, TimeLimitFailsEveryTest) {
  const auto run =
      run_suite({"--format", "junit", "--ensure-time"}, {{"HOOKRUN_INTEGRATION_TIME", "0,0"}});
  ASSERT_EQ(run.code, 101) << run.out << run.err;
  if (kExternalTools) {
    EXPECT_EQ(xmllint_rejects(run.out), "") << run.out;
    EXPECT_EQ(junit_shape_rejects(run.out), "") << run.out;
  }
  // The failures and tests attributes stand next to each other and must hold the same number.
  EXPECT_NE(
      run.out.find(R"(failures=")" + suite_tests_text + R"(" tests=")" + suite_tests_text + R"(")"),
      std::string::npos);
  EXPECT_EQ(occurrences(run.out, R"(<failure type="timeout"/>)"), suite_tests);
  // Output of tests over the limit is dropped. The suite's own empty system-out element is written
  // in its self-closing form, so this search does not count it.
  EXPECT_EQ(occurrences(run.out, "<system-out>"), 0u);
}

}  // namespace
