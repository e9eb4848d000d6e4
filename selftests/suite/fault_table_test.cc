// Proof that the suite catches what it claims: each row runs one test of a
// suite build against a tool with one injected fault and expects the exact
// failure message, exit status 101 and no sandbox home left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "runner/core/settings.h"
#include "selftests/platform/proc_info.h"
#include "tests/suite_fixtures.h"

namespace {

enum class Build { faulty, missing_tool };

struct Row {
  const char* label;
  Build build;
  const char* fault;  // FAULTY_VORN_FAULT; empty for none
  const char* test;   // run alone; nullptr runs all of them
  // Accepted failure messages; empty when the run must pass. "$SPAWN" and
  // "$BROKEN_PIPE" stand for the platform's descriptions of those errors,
  // "$LOOP{agent}" for its description of a lookup of a `.has-messages` that
  // is a link to itself in that agent's perch.
  std::vector<std::string> messages;
  // A fault only Windows has a form of.
  bool windows_only = false;
  // Settings of the suite's own for this row.
  std::vector<std::pair<std::string, std::string>> settings = {};
  // A fault only POSIX has a form of.
  bool posix_only = false;
};

// The row's label, not its bytes, in the names CTest lists.
void PrintTo(const Row& row, std::ostream* os) { *os << row.label; }

const std::string must = "an operation that must succeed returned an error: ";

const std::string eq = "assertion `left == right` failed";

// clang-format off
const Row rows[] = {
    {"no_fault", Build::faulty, "", nullptr, {}},
    {"check_exit_1_with_message", Build::faulty, "check_exit_1", "hook_check_no_messages_returns_empty",
     {eq + ": hook-check should always exit 0\n  left: 1\n right: 0"}},
    {"check_exit_1_without_message", Build::faulty, "check_exit_1", "hook_check_clears_idle_ready",
     {eq + "\n  left: 1\n right: 0"}},
    {"idle_extra_newline", Build::faulty, "idle_extra_newline", "hook_idle_leaves_messages_for_poll",
     {"hook-idle should produce no stdout (Stop has no hookSpecificOutput), got: \n"}},
    {"check_keeps_idle_ready", Build::faulty, "check_keeps_idle_ready", "hook_check_clears_idle_ready",
     {".idle-ready should be cleared by hook-check (agent is busy)"}},
    {"idle_no_idle_ready_sets", Build::faulty, "idle_no_idle_ready", "hook_idle_sets_idle_ready",
     {".idle-ready should be set by hook-idle"}},
    {"idle_no_idle_ready_inbox", Build::faulty, "idle_no_idle_ready", "hook_idle_leaves_messages_for_poll",
     {".idle-ready should be set after hook-idle completes"}},
    {"idle_no_idle_ready_chain", Build::faulty, "idle_no_idle_ready", "full_hook_chain_deliver_check_idle",
     {".idle-ready should be set after hook-idle"}},
    {"check_deletes_row", Build::faulty, "check_deletes_row", "hook_check_drains_pending_message",
     {eq + ": spool message should be marked delivered after hook-check\n  left: 0\n right: 1"}},
    {"check_keeps_has_messages_drain", Build::faulty, "check_keeps_has_messages",
     "hook_check_drains_pending_message", {".has-messages sentinel should be cleared after hook-check drain"}},
    {"check_keeps_has_messages_chain", Build::faulty, "check_keeps_has_messages",
     "full_hook_chain_deliver_check_idle", {"assertion failed: !perch.join(\".has-messages\").exists()"}},
    {"idle_consumes_inbox", Build::faulty, "idle_consumes_inbox", "hook_idle_leaves_messages_for_poll",
     {eq + ": inbox message should remain for poll to deliver\n  left: 0\n right: 1"}},
    {"check_no_session_cache", Build::faulty, "check_no_session_cache", "session_cache_populated_on_lookup",
     {"session cache should be populated after hook-check lookup"}},
    {"idle_reprints_body", Build::faulty, "idle_reprints_body", "full_hook_chain_deliver_check_idle",
     {"hook-idle should NOT re-output already drained messages"}},
    {"deliver_disk_full", Build::faulty, "deliver_disk_full", "full_hook_chain_deliver_check_idle",
     {eq + ": deliver should exit 0, stderr: vorn: disk full\n\n  left: 1\n right: 0"}},
    // The tool aborts: a signal and no exit code on POSIX (-1); on Windows
    // abort() ends the process with exit code 3.
    {"killed_by_signal", Build::faulty, "killed_by_signal", "hook_idle_sets_idle_ready",
     {eq + ": hook-idle should always exit 0\n  left: " + std::string(SELFTESTS_ON_WINDOWS ? "3" : "-1") +
      "\n right: 0"}},
    // An access violation: on Windows its status, promptly, with no crash
    // dialog or debugger for the suite to wait on. (On POSIX a crash is a
    // signal, as in the row above.)
    {"crashes", Build::faulty, "crashes", "hook_idle_sets_idle_ready",
     {eq + ": hook-idle should always exit 0\n  left: -1073741819\n right: 0"}, true},
    // Each tool run leaves a child running that holds a file open in the
    // sandbox home: the tests pass, and neither a child nor a home is left.
    {"leaves_child", Build::faulty, "leaves_child", nullptr, {}},
    // However the child a run leaves has left the tool's group or session,
    // and however it lives on, it is ended with its run: the tests pass
    // (all of them at once, so parallel runs end only their own), and neither
    // a child nor a home is left.
    {"leaves_session_child", Build::faulty, "leaves_session_child", nullptr, {}},
    {"leaves_group_child", Build::faulty, "leaves_group_child", nullptr, {}},
    {"leaves_daemon", Build::faulty, "leaves_daemon", nullptr, {}},
    {"leaves_child_in_suite_group", Build::faulty, "leaves_child_in_suite_group", nullptr, {}, false, {}, true},
    {"leaves_child_without_environment", Build::faulty, "leaves_child_without_environment", nullptr, {}},
    {"leaves_stopped_child", Build::faulty, "leaves_stopped_child", nullptr, {}},
    {"leaves_child_ignoring_sigterm", Build::faulty, "leaves_child_ignoring_sigterm", nullptr, {}},
    {"leaves_forking_child", Build::faulty, "leaves_forking_child", nullptr, {}},
    {"leaves_late_writer", Build::faulty, "leaves_late_writer", nullptr, {}},
    // A tool that ends its own watcher fails its run, and what it left is
    // ended all the same.
    {"ends_its_watcher", Build::faulty, "ends_its_watcher", "hook_idle_sets_idle_ready",
     {std::string("failed to wait on hook-idle: waitpid the watcher of ") + FAULTY_VORN +
      ": ended before it had ended the run (by signal 9)"}, false, {}, true},
    // Each home holds a chain of 10,000 folders (300 on Windows): the tests
    // pass, and every home goes.
    {"deep_tree", Build::faulty, "deep_tree", nullptr, {}},
    {"exits_before_reading", Build::faulty, "exits_before_reading", "hook_idle_sets_idle_ready",
     {"an operation that must succeed returned an error: $BROKEN_PIPE",
      ".idle-ready should be set by hook-idle"}},
    {"missing_tool_check", Build::missing_tool, "", "hook_check_no_messages_returns_empty",
     {"failed to spawn hook-check: $SPAWN"}},
    {"missing_tool_idle", Build::missing_tool, "", "hook_idle_sets_idle_ready",
     {"failed to spawn hook-idle: $SPAWN"}},
    {"missing_tool_deliver", Build::missing_tool, "", "full_hook_chain_deliver_check_idle",
     {"deliver failed: $SPAWN"}},
    // A marker that cannot be looked up is not taken for one that is gone.
    {"check_loops_has_messages_drain", Build::faulty, "check_loops_has_messages",
     "hook_check_drains_pending_message", {"an operation that must succeed returned an error: $LOOP{msg-agent}"}},
    {"check_loops_has_messages_chain", Build::faulty, "check_loops_has_messages",
     "full_hook_chain_deliver_check_idle",
     {"an operation that must succeed returned an error: $LOOP{chain-agent}"}},
    // A tool that never stops writing meets the bound, on either stream and
    // in every kind of run, and is ended; the homes go as after any failure.
    {"floods_stdout", Build::faulty, "floods_stdout", "hook_check_no_messages_returns_empty",
     {must + "hook-check wrote more than 65536 bytes to standard output"}, false,
     {{"HOOKRUN_MAX_OUTPUT", "65536"}}},
    {"floods_stderr", Build::faulty, "floods_stderr", "hook_idle_sets_idle_ready",
     {must + "hook-idle wrote more than 100000 bytes to standard error"}, false,
     {{"HOOKRUN_MAX_OUTPUT", "100000"}}},
    {"floods_deliver", Build::faulty, "floods_stdout", "full_hook_chain_deliver_check_idle",
     {must + "deliver wrote more than 65536 bytes to standard output"}, false,
     {{"HOOKRUN_MAX_OUTPUT", "65536"}}},
    // A tool that hangs on a one-thread run (no long-running notice there)
    // meets the time bound and is ended.
    {"hangs", Build::faulty, "hangs", "hook_idle_sets_idle_ready",
     {must + "hook-idle ran longer than 0.5 seconds"}, false, {{"HOOKRUN_TOOL_TIMEOUT", "0.5"}}},
    {"hangs_check", Build::faulty, "hangs", "session_cache_populated_on_lookup",
     {must + "hook-check ran longer than 1 seconds"}, false, {{"HOOKRUN_TOOL_TIMEOUT", "1"}}},
    // An honest tool passes under both bounds, and keeps nothing with
    // keep-failed on.
    {"bounded_no_fault", Build::faulty, "", nullptr, {}, false,
     {{"HOOKRUN_MAX_OUTPUT", "65536"}, {"HOOKRUN_TOOL_TIMEOUT", "600"},
      {"HOOKRUN_KEEP_FAILED", "1"}}},
};
// clang-format on

// Where a failure message names a path in the run's sandbox home, the home's
// part of it (the temporary directory and the home's random name).
const std::regex sandbox_home(R"([^ ]*\.tmp[A-Za-z0-9]{6})");

// The platform's description of a lookup of a link to itself, at the
// `.has-messages` of `agent` with the home's part as "$HOME"; nullopt when
// no such link can be made here.
std::optional<std::string> loop_description(const std::string& agent) {
  auto dir = platform::create_temp_dir();
  if (!dir) return std::nullopt;
  const std::string link = platform::join_path(dir.value(), ".has-messages");
  std::error_code made;
  std::filesystem::create_symlink(".has-messages", link, made);
  const platform::Result<bool> there = platform::exists(link);
  platform::remove_dir_all(dir.value());
  if (made || there.ok()) return std::nullopt;
  platform::Error error = there.error();
  error.path = "$HOME";
  for (const char* part : {".qev", "vornery", agent.c_str(), ".has-messages"})
    error.path = platform::join_path(error.path, part);
  return error.describe();
}

// The platform's own words for the two errors whose text it chooses.
std::string process_error(const platform::Command& cmd, std::string_view input) {
  auto ran = platform::run_process(cmd, input);
  return ran ? "<the run did not fail>" : ran.error().error.describe();
}

std::string expand(std::string text) {
  const auto replace = [&](std::string_view token, auto make) {
    const std::size_t at = text.find(token);
    if (at != std::string::npos) text.replace(at, token.size(), make());
  };
  replace("$SPAWN", [] { return process_error({MISSING_VORN, {"hook-check"}, {}}, ""); });
  // An input larger than any pipe buffer is sure to meet the closed pipe.
  replace("$BROKEN_PIPE", [] {
    return process_error(
        {FAULTY_VORN, {"hook-idle"}, {{"FAULTY_VORN_FAULT", "exits_before_reading"}}},
        std::string(1 << 20, 'x'));
  });
  const std::size_t loop = text.find("$LOOP{");
  if (loop != std::string::npos) {
    const std::size_t close = text.find('}', loop);
    const auto description = loop_description(text.substr(loop + 6, close - loop - 6));
    text.replace(loop, close + 1 - loop, description.value_or("<no link loop here>"));
  }
  return text;
}

// Windows reports a write to a child that is gone as one of two broken-pipe
// errors, by how far the child's end of the pipe has been closed at that
// moment (ERROR_BROKEN_PIPE or ERROR_NO_DATA, with texts of their own), so
// a row that accepts the one accepts the other.
bool another_broken_pipe(const Row& row, const std::string& message) {
  if (!SELFTESTS_ON_WINDOWS) return false;
  const bool row_has_it =
      std::any_of(row.messages.begin(), row.messages.end(),
                  [](const std::string& m) { return m.find("$BROKEN_PIPE") != std::string::npos; });
  static const std::regex broken(
      R"(an operation that must succeed returned an error: write: .* \(os error (109|232)\))");
  return row_has_it && std::regex_match(message, broken);
}

struct Failure {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
};

// Reads the decimal number that starts `text` and the ':' after it, and
// drops both from `text`; false when `text` does not start that way.
bool take_number(std::string_view& text, std::size_t& value) {
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop == end || *stop != ':') return false;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
  return true;
}

// The failure message of `test` in a pretty report: between its
// "thread '...' panicked at" line and the note, in the failures section.
std::optional<Failure> parse_failure(const std::string& report, const std::string& test) {
  const std::size_t section = report.find("\nfailures:\n");
  if (section == std::string::npos) return std::nullopt;
  const std::string head = "\nthread '" + test + "' (";
  const std::size_t start = report.find(head, section);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t line_end = report.find('\n', start + 1);
  const std::string header = report.substr(start + 1, line_end - start - 1);
  const std::string at = ") panicked at tests\\hook_chain.cpp:";
  const std::size_t pos = header.find(at);
  if (pos == std::string::npos || !header.ends_with(":")) return std::nullopt;
  Failure failure;
  std::string_view place = std::string_view(header).substr(pos + at.size());
  if (!take_number(place, failure.line) || !take_number(place, failure.column)) {
    return std::nullopt;
  }
  const std::string note = std::string("\nnote: run with `") + runner::settings::backtrace +
                           "=1` environment variable to display a backtrace\n";
  const std::size_t end = report.find(note, line_end);
  if (end == std::string::npos) return std::nullopt;
  failure.message =
      std::regex_replace(report.substr(line_end + 1, end - line_end - 1), sandbox_home, "$$HOME");
  return failure;
}

std::vector<std::string> source_lines() {
  std::ifstream in(HOOK_CHAIN_SOURCE, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FaultTable : public testing::TestWithParam<Row> {};

// The children that leaves_child left, as their process ids.
std::vector<std::string> children_left(const std::string& pids) {
  std::vector<std::string> ids;
  auto names = platform::list_dir(pids);
  EXPECT_TRUE(names.ok()) << names.error().describe();
  if (!names) return ids;
  for (const std::string& name : names.value()) {
    auto id = platform::read_file(platform::join_path(pids, name));
    EXPECT_TRUE(id.ok()) << id.error().describe();
    // Empty: ended between making its file and writing its id into it.
    if (id && !id.value().empty()) ids.push_back(id.value());
  }
  return ids;
}

// On Linux every child left must have been ended with its tool's run (a
// moment after, as SIGKILL takes effect); on Windows its open file would
// have kept its sandbox home, which the caller checks.
void expect_none_running(const std::vector<std::string>& ids) {
  if (SELFTESTS_ON_WINDOWS) return;
  for (const std::string& id : ids) {
    if (!platform_test::ends_soon(id)) {
      ADD_FAILURE() << "a child the tool left still runs: " << id;
      (void)platform::run_process({"/bin/kill", {"-9", id}, {}}, "");
    }
  }
}

TEST_P(FaultTable, SuiteReportsTheFault) {
  const Row& row = GetParam();
  if (row.windows_only && !SELFTESTS_ON_WINDOWS)
    GTEST_SKIP() << "a fault only Windows has a form of";
  if (row.posix_only && SELFTESTS_ON_WINDOWS) GTEST_SKIP() << "a fault only POSIX has a form of";
  // Wine's server can end a process that is still starting a child before
  // that child's Unix side has reached it: the child then lives on for
  // good, unseen by the job, holding the run's pipes, and the run waits on
  // them. Windows has no such state; a tool that keeps starting children
  // meets it at once under Wine.
  if (std::string_view(row.fault) == "leaves_forking_child" && platform::testing::under_wine())
    GTEST_SKIP() << "under Wine a child ended while it starts one leaves that one running unseen";
  std::vector<std::string> accepted;
  for (const std::string& m : row.messages) {
    accepted.push_back(expand(m));
    EXPECT_EQ(accepted.back().find("<the run did not fail>"), std::string::npos) << accepted.back();
    if (accepted.back().find("<no link loop here>") != std::string::npos)
      GTEST_SKIP() << "no link loop here";
  }
  auto tmp = platform::create_temp_dir();
  ASSERT_TRUE(tmp.ok()) << tmp.error().describe();
  const std::string tmpdir = tmp.value();
  auto pids_dir = platform::create_temp_dir();
  ASSERT_TRUE(pids_dir.ok()) << pids_dir.error().describe();
  const std::string pids = pids_dir.value();

  platform::Command cmd;
  cmd.program = row.build == Build::faulty ? HOOK_CHAIN_FAULTY : HOOK_CHAIN_MISSING;
  if (row.test) cmd.args = {"--exact", row.test, "--test-threads", "1"};
  // The sandbox homes go to the temporary directory: TMPDIR on POSIX, TMP
  // or TEMP on Windows.
  cmd.env = {{"FAULTY_VORN_FAULT", row.fault},
             {"FAULTY_VORN_PIDS", pids},
             {"TMPDIR", tmpdir},
             {"TMP", tmpdir},
             {"TEMP", tmpdir},
             {runner::settings::backtrace, "0"},
             {runner::settings::nocapture, "0"}};
  cmd.env.insert(cmd.env.end(), row.settings.begin(), row.settings.end());
  auto ran = platform::run_process(cmd, "");
  const auto left = platform::list_dir(tmpdir);
  platform::remove_dir_all(tmpdir);
  const std::vector<std::string> children = children_left(pids);
  platform::remove_dir_all(pids);
  expect_none_running(children);
  if (std::string_view(row.fault).starts_with("leaves_") ||
      row.fault == std::string("ends_its_watcher")) {
    EXPECT_FALSE(children.empty()) << "no child was left";
  }
  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  const platform::ChildOutput& out = ran.value();
  // The suite's own run ended nothing of it: it left no process behind.
  for (const platform::OutlivedProcess& p : out.outlived.named)
    ADD_FAILURE() << "the suite left " << p.pid << " " << p.name;
  const std::string shown = "stdout:\n" + out.out + "\nstderr:\n" + out.err;

  ASSERT_TRUE(left.ok()) << left.error().describe();
  EXPECT_TRUE(left.value().empty()) << "left in TMPDIR: " << testing::PrintToString(left.value());

  if (row.messages.empty()) {
    EXPECT_EQ(out.code, 0) << shown;
    const std::string passed = std::to_string(suite::registry.size()) + " passed";
    EXPECT_NE(out.out.find("\ntest result: ok. " + passed + "; 0 failed;"), std::string::npos)
        << shown;
    return;
  }
  EXPECT_EQ(out.code, 101) << shown;
  const std::optional<Failure> failure = parse_failure(out.out, row.test);
  ASSERT_TRUE(failure) << shown;
  EXPECT_TRUE(std::find(accepted.begin(), accepted.end(), failure->message) != accepted.end() ||
              another_broken_pipe(row, failure->message))
      << "message: " << testing::PrintToString(failure->message)
      << "\naccepted: " << testing::PrintToString(accepted);

  // The position names the check that failed: its line, and its own column
  // even where it does not begin the statement.
  const std::vector<std::string> lines = source_lines();
  ASSERT_GE(failure->line, 1u);
  ASSERT_LE(failure->line, lines.size());
  const std::string& line = lines[failure->line - 1];
  ASSERT_GE(failure->column, 1u);
  ASSERT_LE(failure->column, line.size()) << line;
  const std::string_view at = std::string_view(line).substr(failure->column - 1);
  const bool is_check =
      at.starts_with("CHECK") || at.starts_with("MUST(") || at.starts_with("FAIL_WITH(");
  EXPECT_TRUE(is_check) << "column " << failure->column << " of: " << line;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& param_info) {
                           return param_info.param.label;
                         });

}  // namespace
