// What the suite reads after a tool ran, against a tool that turns it into
// something else: a FIFO, a device, a huge file, a link out of the home, a
// spool whose `messages` never ends, an inbox past its bound. Each row runs
// one test of the suite built against the faulty tool and expects its exact
// verdict, within a bound of time, with nothing outside the home changed,
// no home left, and (Linux) the suite's memory not grown with the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "runner/core/settings.h"
#include "selftests/suite/tree_listing.h"

namespace {

// What a row needs that not every system has.
enum class Needs { nothing, fifo, links, dev_zero };

struct Row {
  const char* label;
  const char* fault;
  const char* test;
  // The failure message, '/' standing for the separator and $HOME for the
  // sandbox home; empty when the test must pass.
  std::string message;
  Needs needs = Needs::nothing;
  // Under Wine, where it differs: Wine shows a Unix link as the entry it
  // leads to, so a link that leads out is refused as leading out.
  std::string wine_message = {};
};

// The row's label, not its bytes, in the names CTest lists.
void PrintTo(const Row& row, std::ostream* os) { *os << row.label; }

const std::string must = "an operation that must succeed returned an error: ";
const std::string cache = "$HOME/.qev/vornery/.session-cache";
const std::string perch = "$HOME/.qev/vornery/msg-agent";

// clang-format off
const Row rows[] = {
    {"cache_fifo", "cache_fifo", "session_cache_populated_on_lookup",
     must + "open " + cache + ": not a regular file", Needs::fifo},
    {"cache_dev_zero", "cache_dev_zero", "session_cache_populated_on_lookup",
     must + "open " + cache + ": leads out of $HOME", Needs::dev_zero},
    {"cache_huge", "cache_huge", "session_cache_populated_on_lookup",
     must + "open " + cache + ": larger than 1048576 bytes"},
    {"cache_links_out", "cache_links_out", "session_cache_populated_on_lookup",
     must + "open " + cache + ": leads out of $HOME", Needs::links},
    // A link that stays in the home still counts, and is read.
    {"cache_links_within", "cache_links_within", "session_cache_populated_on_lookup", "",
     Needs::links},
    {"cache_invalid_utf8", "cache_invalid_utf8", "session_cache_populated_on_lookup",
     must + "read " + cache + ": stream did not contain valid UTF-8"},
    {"spool_links_out", "spool_links_out", "hook_check_drains_pending_message",
     must + "open " + perch + "/spool.db: is a link", Needs::links,
     must + "open " + perch + "/spool.db: leads out of $HOME"},
    {"perch_links_out", "perch_links_out", "hook_check_drains_pending_message",
     must + "open " + perch + ": leads out of $HOME", Needs::links},
    {"spool_endless_view", "spool_endless_view", "hook_check_drains_pending_message",
     must + "SQLITE_INTERRUPT (9): interrupted (past the bound of 10000000 steps of SQLite's "
     "virtual machine)"},
    {"inbox_floods", "inbox_floods", "hook_idle_leaves_messages_for_poll",
     must + "list $HOME/.qev/vornery/idle-drain-agent/inbox: more than 10000 entries"},
};
// clang-format on

// Far past any of these runs, which take well under a second each here;
// only a run that waits for good meets it.
constexpr std::chrono::seconds run_bound{120};

// The suite's own peak is some MiB; a read that grew with the 512 MiB file
// would pass this by far.
constexpr std::uint64_t peak_bound = std::uint64_t{128} << 20;

// The secret outside the home: it holds what the session cache check looks
// for, so that a check that read it would pass.
constexpr const char* secret = "test-session-cache-006 cache-agent, from outside the home";

const std::regex sandbox_home(R"([^ ]*\.tmp[A-Za-z0-9]{6})");

// The failure message of `test` in a pretty report, the home's part of its
// paths as $HOME; nullopt when the report has none.
std::optional<std::string> failure_message(const std::string& report, const std::string& test) {
  const std::size_t head = report.find("\nthread '" + test + "' (");
  if (head == std::string::npos) return std::nullopt;
  const std::size_t start = report.find('\n', head + 1);
  const std::size_t end = report.find("\nnote: run with `", start);
  if (start == std::string::npos || end == std::string::npos) return std::nullopt;
  return std::regex_replace(report.substr(start + 1, end - start - 1), sandbox_home, "$$HOME");
}

// Whether a link can be made here, as the faulty tool makes them, and is
// seen as one.
bool links_work() {
  auto dir = platform::create_temp_dir();
  if (!dir) return false;
  (void)platform::write_file(platform::join_path(dir.value(), "file"), "x");
  const platform::Status made =
      platform::testing::make_symlink(platform::join_path(dir.value(), "link"), "file");
  auto seen = platform::resolve_beneath(dir.value(), "link", platform::FinalLink::refuse);
  platform::testing::remove_tree_with_links(dir.value());
  return made.ok() && !seen.ok() && seen.error().message == "is a link";
}

std::optional<std::string> unmet(Needs needs) {
  switch (needs) {
    case Needs::nothing: return std::nullopt;
    case Needs::fifo:
      if (SELFTESTS_ON_WINDOWS) return "Windows has no FIFO in its file system";
      return std::nullopt;
    case Needs::dev_zero:
      if (SELFTESTS_ON_WINDOWS) return "Windows has no /dev/zero";
      [[fallthrough]];
    case Needs::links:
      if (!links_work()) return "no link can be made here";
      return std::nullopt;
  }
  return std::nullopt;
}

class BoundedReads : public testing::TestWithParam<Row> {};

TEST_P(BoundedReads, TheSuiteReadsOnlyWhatItShould) {
  const Row& row = GetParam();
  if (const auto reason = unmet(row.needs)) GTEST_SKIP() << *reason;
  const bool wine = platform::testing::under_wine();
  std::string expected = wine && !row.wine_message.empty() ? row.wine_message : row.message;
  for (char& c : expected) {
    if (c == '/') c = platform::path_separator();
  }
  auto tmp = platform::create_temp_dir();
  ASSERT_TRUE(tmp.ok()) << tmp.error().describe();
  auto out_dir = platform::create_temp_dir();
  ASSERT_TRUE(out_dir.ok()) << out_dir.error().describe();
  const std::string outside = out_dir.value();
  ASSERT_TRUE(platform::write_file(platform::join_path(outside, "secret"), secret).ok());

  platform::Command cmd;
  cmd.program = HOOK_CHAIN_FAULTY;
  cmd.args = {"--exact", row.test, "--test-threads", "1"};
  cmd.env = {{"FAULTY_VORN_FAULT", row.fault},
             {"FAULTY_VORN_OUTSIDE", outside},
             {"TMPDIR", tmp.value()},
             {"TMP", tmp.value()},
             {"TEMP", tmp.value()},
             {runner::settings::backtrace, "0"},
             {runner::settings::nocapture, "0"}};
  platform::ProcessLimits limits;
  limits.deadline = std::chrono::steady_clock::now() + run_bound;
  auto ran = platform::run_process(cmd, "", limits);
  const auto left = platform::list_dir(tmp.value());
  platform::testing::remove_tree_with_links(tmp.value());

  // Nothing out there was changed since the tool left it (a fault that
  // leaves more than the secret there writes down what it left): no -wal
  // moved into a database there and removed, no -shm made beside it.
  auto kept = platform::read_file(platform::join_path(outside, "secret"));
  auto left_there = platform::read_file(platform::join_path(outside, "left"));
  const std::string now_there = suite_test::describe_tree(outside);
  platform::testing::remove_tree_with_links(outside);
  // Under Wine the removal of a home cannot see a Unix link as one:
  // DeleteFileW removes the link's target, and a link to a folder is
  // entered and emptied (a limit of Wine's own). What then lies outside,
  // and the home left behind, are the removal's doing, after the reads
  // these rows are about.
  const bool removal_follows_links = wine && row.needs == Needs::links;
  const std::string secret_only = "secret " + std::to_string(std::string_view(secret).size()) +
                                  " " + std::to_string(std::hash<std::string>{}(secret)) + "\n";
  if (!removal_follows_links) {
    EXPECT_TRUE(kept.ok() && kept.value() == secret);
    EXPECT_EQ(now_there, left_there.ok() ? left_there.value() : secret_only)
        << "outside the home, as the tool left it and as it is now";
  }

  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  const platform::ChildOutput& out = ran.value();
  const std::string shown = "stdout:\n" + out.out + "\nstderr:\n" + out.err;
  ASSERT_TRUE(left.ok()) << left.error().describe();
  if (!removal_follows_links) {
    EXPECT_TRUE(left.value().empty()) << "left in TMPDIR: " << testing::PrintToString(left.value());
  }
  EXPECT_EQ(out.out.find("from outside the home"), std::string::npos) << "quoted: " << shown;
  if (expected.empty()) {
    EXPECT_EQ(out.code, 0) << shown;
  } else {
    EXPECT_EQ(out.code, 101) << shown;
    EXPECT_EQ(failure_message(out.out, row.test), expected) << shown;
  }

#ifndef HOOK_CHAIN_SANITIZED
  // A sanitizer's own memory would count as the suite's.
  if (auto peak = platform::testing::children_peak_memory()) {
    std::printf("peak resident memory of the suite: %llu MiB\n",
                static_cast<unsigned long long>(peak.value() >> 20));
    EXPECT_LT(peak.value(), peak_bound);
  }
#endif
}

// A temporary folder reached through a link puts a link on the way to
// every home: the spool is still opened (SQLite refuses a path with any
// link in it, so it is given the path the system resolved).
TEST(BoundedReadsHome, ASpoolBelowALinkedTemporaryFolderOpens) {
  if (!links_work()) GTEST_SKIP() << "no link can be made here";
  auto dir = platform::create_temp_dir();
  ASSERT_TRUE(dir.ok()) << dir.error().describe();
  const std::string real = platform::join_path(dir.value(), "real");
  const std::string linked = platform::join_path(dir.value(), "linked");
  ASSERT_TRUE(platform::create_dir(real).ok());
  ASSERT_TRUE(platform::testing::make_symlink(linked, "real").ok());
  platform::ProcessLimits limits;
  limits.deadline = std::chrono::steady_clock::now() + run_bound;
  auto ran = platform::run_process({HOOK_CHAIN_FAULTY,
                                    {"--exact", "hook_check_drains_pending_message"},
                                    {{"FAULTY_VORN_FAULT", ""},
                                     {"TMPDIR", linked},
                                     {"TMP", linked},
                                     {"TEMP", linked},
                                     {runner::settings::nocapture, "0"}}},
                                   "", limits);
  const auto left = platform::list_dir(real);
  platform::testing::remove_tree_with_links(dir.value());
  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  EXPECT_EQ(ran.value().code, 0) << ran.value().out << ran.value().err;
  ASSERT_TRUE(left.ok()) << left.error().describe();
  EXPECT_TRUE(left.value().empty()) << testing::PrintToString(left.value());
}

INSTANTIATE_TEST_SUITE_P(Faults, BoundedReads, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& param_info) {
                           return param_info.param.label;
                         });

}  // namespace
