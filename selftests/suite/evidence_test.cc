// The suite against a broken tool, from the side of the person who develops
// the tool: with keep-failed on, a failed test keeps its home and the records
// of its tool runs, whose replay runs the tool again; the trace shows each
// run; and a bad setting of the suite's stops the run before any test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "runner/core/settings.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The suite built against the faulty tool, run with `args` and `env`, its
// temporary directory `tmp`.
platform::ChildOutput run_suite(const std::vector<std::string>& args, Env env,
                                const std::string& tmp) {
  Env base = {{"TMPDIR", tmp},
              {"TMP", tmp},
              {"TEMP", tmp},
              {runner::settings::backtrace, "0"},
              {runner::settings::nocapture, "0"}};
  env.insert(env.begin(), base.begin(), base.end());
  auto ran = platform::run_process({HOOK_CHAIN_FAULTY, args, env}, "");
  if (!ran) {
    ADD_FAILURE() << ran.error().error.describe();
    return {};
  }
  return std::move(ran).value();
}

// The path that follows `label` on a line of `out`; none when no line has it.
std::optional<std::string> named_after(const std::string& out, const std::string& label) {
  const std::size_t at = out.find("\n" + label);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + 1 + label.size();
  return out.substr(start, out.find('\n', start) - start);
}

std::string join(const std::string& dir, const std::string& a, const std::string& b) {
  return platform::join_path(platform::join_path(dir, a), b);
}

// A run of the suite that must fail with keep-failed on, and the home and
// records its output names.
struct Kept {
  platform::ChildOutput out;
  std::string home;     // after "sandbox home kept at "
  std::string records;  // after "tool runs recorded in "
};

// Runs the suite as run_suite does, keep-failed added to `env`; fails the
// test when the run does not fail or names no home or records.
void run_kept(const std::vector<std::string>& args, Env env, const std::string& tmp, Kept& kept) {
  env.emplace_back("HOOKRUN_KEEP_FAILED", "1");
  kept.out = run_suite(args, std::move(env), tmp);
  EXPECT_EQ(kept.out.code, 101) << kept.out.out << kept.out.err;
  const auto home = named_after(kept.out.out, "sandbox home kept at ");
  const auto records = named_after(kept.out.out, "tool runs recorded in ");
  ASSERT_TRUE(home && records) << kept.out.out;
  kept.home = *home;
  kept.records = *records;
}

std::string read(const std::string& path) {
  auto bytes = platform::read_file(path);
  EXPECT_TRUE(bytes.ok()) << bytes.error().describe();
  return bytes ? bytes.value() : std::string();
}

// Runs a script of the records, sh on POSIX and cmd on Windows, in an
// environment with `env` added, as the user's shell would have it. `name`
// is the script's name without its extension.
platform::Result<platform::ChildOutput, platform::ProcessError> run_script(const std::string& dir,
                                                                           const std::string& name,
                                                                           const Env& env) {
  if (!SELFTESTS_ON_WINDOWS)
    return platform::run_process({"/bin/sh", {platform::join_path(dir, name + ".sh")}, env}, "");
  const std::string cmd = platform::get_env("COMSPEC").value_or("C:\\windows\\system32\\cmd.exe");
  return platform::run_process({cmd, {"/c", platform::join_path(dir, name + ".cmd")}, env}, "");
}

platform::Result<platform::ChildOutput, platform::ProcessError> replay(const std::string& run_dir,
                                                                       const Env& env) {
  return run_script(run_dir, "replay", env);
}

// Every file below `dir` with its bytes, and every folder, by relative path.
std::map<std::string, std::string> tree_of(const std::string& dir) {
  std::map<std::string, std::string> tree;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string rel = pending.back();
    pending.pop_back();
    const std::string path = rel.empty() ? dir : platform::join_path(dir, rel);
    auto names = platform::list_dir(path);
    if (!names) {
      tree[rel] = read(path);
      continue;
    }
    tree[rel + "/"] = "";
    for (const std::string& name : names.value())
      pending.push_back(rel.empty() ? name : platform::join_path(rel, name));
  }
  return tree;
}

// The number after `label` on a line of `text`; none when no line has it.
std::optional<std::uint64_t> number_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nullopt;
  return std::stoull(text.substr(at + label.size()));
}

// The bytes that faulty_vorn's numbered flood writes at [from, to).
std::string flood_bytes(std::uint64_t from, std::uint64_t to) {
  std::string bytes;
  for (std::uint64_t line = from / 16 * 16; line < to; line += 16) {
    char text[24];
    std::snprintf(text, sizeof text, "%015llx\n",
                  static_cast<unsigned long long>(line & 0xFFFFFFFFFFFFFFFull));
    bytes += text;
  }
  return bytes.substr(from % 16, to - from);
}

class Evidence : public testing::Test {
 protected:
  void SetUp() override {
    auto dir = platform::create_temp_dir();
    ASSERT_TRUE(dir.ok()) << dir.error().describe();
    tmp_ = dir.value();
  }
  void TearDown() override { platform::remove_dir_all(tmp_); }
  std::string tmp_;
};

// A failed test names its kept home and records; the records hold the run as
// it happened, and the replay gives the recorded code and output again.
TEST_F(Evidence, AFailedTestKeepsItsHomeAndARecordOfEachRun) {
  Kept kept;
  ASSERT_NO_FATAL_FAILURE(run_kept({"--exact", "hook_check_no_messages_returns_empty"},
                                   {{"FAULTY_VORN_FAULT", "check_exit_1"}}, tmp_, kept));
  const std::string& home = kept.home;
  const std::string& records = kept.records;
  EXPECT_TRUE(platform::is_absolute(home)) << home;
  EXPECT_EQ(records, home + ".runs");
  EXPECT_TRUE(platform::exists(platform::join_path(home, ".claude")).value());
  auto left = platform::list_dir(tmp_);
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(left.value().size(), 2u) << testing::PrintToString(left.value());

  const std::string run = platform::join_path(records, "1");
  EXPECT_FALSE(platform::exists(platform::join_path(records, "2")).value()) << "one run only";
  EXPECT_EQ(read(platform::join_path(run, "stdin")), R"({"session_id":"test-session-empty-001"})");
  const std::string command = read(platform::join_path(run, "command.txt"));
  for (const std::string& line :
       {std::string("argument 1: \"hook-check\"\n"),
        std::string("variable \"VORN_SESSION_ID\": \"test-session-empty-001\"\n")})
    EXPECT_NE(command.find(line), std::string::npos) << command;
  const std::string result = read(platform::join_path(run, "result.txt"));
  EXPECT_TRUE(result.starts_with("exit code: 1\nduration: ")) << result;
  const std::string recorded_out = read(platform::join_path(run, "stdout"));
  const std::string recorded_err = read(platform::join_path(run, "stderr"));

  // The replay runs the faulty tool again, so it needs its fault too. Its
  // first line on standard error says where the home's copy went.
  auto again = replay(
      run,
      {{"FAULTY_VORN_FAULT", "check_exit_1"}, {"TMPDIR", tmp_}, {"TMP", tmp_}, {"TEMP", tmp_}});
  ASSERT_TRUE(again.ok()) << again.error().error.describe();
  EXPECT_EQ(again.value().code, 1) << again.value().out << again.value().err;
  EXPECT_EQ(again.value().out, recorded_out);
  const std::string& err = again.value().err;
  EXPECT_TRUE(err.starts_with("replay: the home as this run began, copied to ")) << err;
  EXPECT_EQ(err.substr(err.find('\n') + 1), recorded_err);
}

// With characters in the temporary folder's path that the OS's shell would
// split or expand, the kept paths are printed so that the clean-up, pasted
// as the docs give it, removes both: `rm -rf HOME RECORDS` in sh, `rmdir /s
// /q` of each in cmd.
TEST_F(Evidence, KeptPathsPasteIntoTheShell) {
  const std::string odd = platform::join_path(tmp_, SELFTESTS_ON_WINDOWS ? "a b&c" : "it's a $dir");
  ASSERT_TRUE(platform::create_dir(odd));
  Kept kept;
  ASSERT_NO_FATAL_FAILURE(run_kept({"--exact", "hook_check_no_messages_returns_empty"},
                                   {{"FAULTY_VORN_FAULT", "check_exit_1"}}, odd, kept));
  const std::string& home = kept.home;
  const std::string& records = kept.records;
  ASSERT_EQ(platform::list_dir(odd).value().size(), 2u);
  platform::Result<platform::ChildOutput, platform::ProcessError> cleaned = platform::ChildOutput{};
  if (!SELFTESTS_ON_WINDOWS) {
    cleaned = platform::run_process({"/bin/sh", {"-c", "rm -rf " + home + " " + records}, {}}, "");
  } else {
    // A script, as a line typed into cmd: run_process would quote a
    // command line for the C runtime, which cmd does not undo.
    const std::string script = platform::join_path(tmp_, "clean.cmd");
    ASSERT_TRUE(platform::write_file(
        script, "@rmdir /s /q " + home + "\r\n@rmdir /s /q " + records + "\r\n"));
    const std::string cmd = platform::get_env("COMSPEC").value_or("C:\\windows\\system32\\cmd.exe");
    cleaned = platform::run_process({cmd, {"/c", script}, {}}, "");
  }
  ASSERT_TRUE(cleaned.ok()) << cleaned.error().error.describe();
  auto left = platform::list_dir(odd);
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left.value().empty()) << home << "\n"
                                    << records << "\n"
                                    << cleaned.value().out << cleaned.value().err;
}

// The trace: one line per run, in the test's captured output, so a failed
// test shows it with its failure.
TEST_F(Evidence, TheTraceShowsEachRun) {
  const platform::ChildOutput out =
      run_suite({"--exact", "full_hook_chain_deliver_check_idle"},
                {{"FAULTY_VORN_FAULT", "deliver_disk_full"}, {"HOOKRUN_TRACE", "1"}}, tmp_);
  EXPECT_EQ(out.code, 101);
  EXPECT_NE(out.out.find("\ntool run: deliver, exit code 1, "), std::string::npos) << out.out;
  EXPECT_NE(out.out.find(" ms, stderr: vorn: disk full\n"), std::string::npos) << out.out;
  auto left = platform::list_dir(tmp_);
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left.value().empty()) << "nothing is kept without keep-failed";
}

// The trace names how each run ended: a crash by its signal (POSIX) or its
// exception code (Windows), and a run the suite ended at a limit by that
// limit, with the first line the tool wrote to standard error until then,
// cut to a bounded length.
TEST_F(Evidence, TheTraceNamesHowARunEnded) {
  const std::string must = "an operation that must succeed returned an error: ";
  const struct {
    const char* fault;
    Env settings;
    std::string shown;  // what follows "tool run: hook-idle, "
  } cases[] = {
      // Long enough for the tool to have written its line however slow its
      // start (two process starts, under Wine on a loaded machine).
      {"waits_for_lock",
       {{"HOOKRUN_TOOL_TIMEOUT", "5"}},
       " ms: " + must +
           "hook-idle ran longer than 5 seconds, stderr: vorn: waiting for the spool lock held "
           "by pid 4242\n"},
      {"hangs",
       {{"HOOKRUN_TOOL_TIMEOUT", "0.5"}},
       " ms: " + must + "hook-idle ran longer than 0.5 seconds, stderr: (empty)\n"},
      {"floods_stderr",
       {{"HOOKRUN_MAX_OUTPUT", "100000"}},
       " ms: " + must + "hook-idle wrote more than 100000 bytes to standard error, stderr: " +
           std::string(200, 'x') + " [cut]\n"},
      {SELFTESTS_ON_WINDOWS ? "crashes" : "killed_by_signal",
       {},
       SELFTESTS_ON_WINDOWS ? "exit code 0xC0000005 (access violation), "
                            : "ended by signal 6 (SIGABRT), "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    Env env = {{"FAULTY_VORN_FAULT", c.fault}, {"HOOKRUN_TRACE", "1"}};
    env.insert(env.end(), c.settings.begin(), c.settings.end());
    const platform::ChildOutput out =
        run_suite({"--exact", "hook_idle_sets_idle_ready", "--test-threads", "1"}, env, tmp_);
    EXPECT_EQ(out.code, 101) << out.out << out.err;
    const std::size_t at = out.out.find("\ntool run: hook-idle, ");
    ASSERT_NE(at, std::string::npos) << out.out;
    const std::string line = out.out.substr(at + 1, out.out.find('\n', at + 1) - at);
    EXPECT_NE(line.find(c.shown), std::string::npos) << line;
  }
}

// Why the suite's peak memory cannot be measured here, if it cannot.
std::optional<std::string> why_peak_is_not_measured() {
  if (SELFTESTS_ON_WINDOWS) return "measured on Linux with /usr/bin/time";
#ifdef HOOK_CHAIN_SANITIZED
  return "a sanitizer's own memory would be counted as the suite's";
#else
  const auto there = platform::exists("/usr/bin/time");
  if (!there.ok() || !there.value()) return "no /usr/bin/time";
  return std::nullopt;
#endif
}

// A run of the faulty suite under /usr/bin/time and its peak resident
// memory in KiB.
struct Measured {
  platform::ChildOutput out;
  std::size_t peak_kib = 0;
};

// Runs the faulty suite with `args` and `env` under /usr/bin/time, which
// writes to `report` (removed after); fails the test when the run cannot
// start or ends with any status but 101.
void run_measured(const std::vector<std::string>& args, Env env, const std::string& report,
                  Measured& measured) {
  std::vector<std::string> time_args = {"-f", "%M", "-o", report, HOOK_CHAIN_FAULTY};
  time_args.insert(time_args.end(), args.begin(), args.end());
  auto ran = platform::run_process({"/usr/bin/time", time_args, std::move(env)}, "");
  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  measured.out = std::move(ran).value();
  EXPECT_EQ(measured.out.code, 101) << measured.out.out << measured.out.err;
  // The last line: before it, time notes the suite's non-zero status.
  std::string lines = read(report);
  platform::remove_dir_all(report);
  while (lines.ends_with("\n")) lines.pop_back();
  measured.peak_kib = std::stoul(lines.substr(lines.rfind('\n') + 1));
}

// A tool that floods standard output costs the suite its bound and a small
// constant, not the flood: the suite's peak resident memory, as
// /usr/bin/time reports it (Linux), stays below the bound plus 48 MiB.
TEST_F(Evidence, AFloodCostsNoMoreThanTheBound) {
  if (const auto why = why_peak_is_not_measured()) GTEST_SKIP() << *why;
  constexpr std::size_t bound = 64u << 20;
  Measured run;
  ASSERT_NO_FATAL_FAILURE(run_measured({"--exact", "hook_check_no_messages_returns_empty"},
                                       {{"TMPDIR", tmp_},
                                        {"FAULTY_VORN_FAULT", "floods_stdout"},
                                        {"HOOKRUN_MAX_OUTPUT", std::to_string(bound)}},
                                       platform::join_path(tmp_, "peak"), run));
  EXPECT_NE(run.out.out.find("hook-check wrote more than 67108864 bytes to standard output"),
            std::string::npos)
      << run.out.out;
  std::printf("peak resident memory under a flood, bound %zu MiB: %zu MiB\n", bound >> 20,
              run.peak_kib >> 10);
  EXPECT_LT(run.peak_kib * 1024, bound + (48u << 20));
}

// At the default settings the suite's peak stays under 1 GiB however many
// tests run at once, against a tool that floods both streams and against one
// whose outputs are invalid UTF-8 just under the bound, which six of the
// seven tests quote after "got: ". The bound is generous: about half of it
// is reached with seven at once.
TEST_F(Evidence, OutputsAtTheBoundCostUnderAGibibyteAtAnyThreadCount) {
  if (const auto why = why_peak_is_not_measured()) GTEST_SKIP() << *why;
  for (const char* fault : {"floods_both", "invalid_just_under_bound"}) {
    for (const char* threads : {"1", "4", "7"}) {
      SCOPED_TRACE(std::string(fault) + ", " + threads + " at once");
      const std::string report = platform::join_path(tmp_, "peak");
      const std::string homes = platform::join_path(tmp_, "homes");
      ASSERT_TRUE(platform::create_dir(homes));
      Measured run;
      ASSERT_NO_FATAL_FAILURE(run_measured({"--test-threads", threads},
                                           {{"TMPDIR", homes}, {"FAULTY_VORN_FAULT", fault}},
                                           report, run));
      std::printf("peak resident memory, %s, %s at once: %zu MiB\n", fault, threads,
                  run.peak_kib >> 10);
      EXPECT_LT(run.peak_kib, std::size_t{1} << 20);
      platform::remove_dir_all(homes);
    }
  }
}

// Each run of a failed test replays from the home as it was when that run
// began, the middle ones too: twice, with the recorded code and output each
// time, and the kept home stays as the last run left it.
TEST_F(Evidence, EveryRunReplaysFromWhereItBegan) {
  const Env fault = {{"FAULTY_VORN_FAULT", "idle_reprints_body"}};
  Kept kept;
  ASSERT_NO_FATAL_FAILURE(
      run_kept({"--exact", "full_hook_chain_deliver_check_idle"}, fault, tmp_, kept));
  const std::string& home = kept.home;
  const std::string& records = kept.records;
  const auto tree_before = tree_of(home);
  Env replay_env = fault;
  for (const char* temp : {"TMPDIR", "TMP", "TEMP"}) replay_env.emplace_back(temp, tmp_);
  for (const char* run : {"1", "2", "3"}) {
    const std::string dir = platform::join_path(records, run);
    const std::string status = read(platform::join_path(dir, "status"));
    const std::string recorded_out = read(platform::join_path(dir, "stdout"));
    for (int time = 1; time <= 2; ++time) {
      SCOPED_TRACE(std::string("run ") + run + ", replay " + std::to_string(time));
      auto again = replay(dir, replay_env);
      ASSERT_TRUE(again.ok()) << again.error().error.describe();
      EXPECT_EQ(std::to_string(again.value().code.value_or(-1000)) +
                    (SELFTESTS_ON_WINDOWS ? "\r\n" : "\n"),
                status)
          << again.value().err;
      EXPECT_EQ(again.value().out, recorded_out) << again.value().err;
      EXPECT_NE(again.value().err.find("replay: the home as this run began, copied to "),
                std::string::npos)
          << again.value().err;
    }
  }
  EXPECT_EQ(tree_of(home), tree_before) << "a replay changed the kept home";
  EXPECT_FALSE(platform::exists(platform::join_path(records, "4")).value());
}

// The whole test replays in order on one copy: with the same tool every run
// matches; with a tool mended (the fault gone) the first run that differs is
// named, with what differed.
TEST_F(Evidence, TheWholeTestReplaysInOrder) {
  const struct {
    const char* recorded;  // the fault of the suite's run
    const char* replayed;  // the fault of the replay
    int code;
    const char* says;
  } cases[] = {
      {"idle_reprints_body", "idle_reprints_body", 0, "run 3: matched\nall 3 runs matched\n"},
      {"idle_reprints_body", "", 1,
       "run 2: matched\nrun 3: standard output differs from its record: "},
      {"deliver_disk_full", "", 1, "run 1: exit code 0, recorded 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.recorded) + " replayed with '" + c.replayed + "'");
    const std::string suite_tmp = platform::join_path(tmp_, c.replayed[0] ? "same" : "mended");
    ASSERT_TRUE(platform::create_dir_all(suite_tmp).ok());
    const platform::ChildOutput out =
        run_suite({"--exact", "full_hook_chain_deliver_check_idle"},
                  {{"FAULTY_VORN_FAULT", c.recorded}, {"HOOKRUN_KEEP_FAILED", "1"}}, suite_tmp);
    EXPECT_EQ(out.code, 101) << out.out << out.err;
    const auto records = named_after(out.out, "tool runs recorded in ");
    ASSERT_TRUE(records) << out.out;
    Env env = {{"FAULTY_VORN_FAULT", c.replayed}};
    for (const char* temp : {"TMPDIR", "TMP", "TEMP"}) env.emplace_back(temp, tmp_);
    auto all = run_script(*records, "replay_all", env);
    ASSERT_TRUE(all.ok()) << all.error().error.describe();
    EXPECT_EQ(all.value().code, c.code) << all.value().out << all.value().err;
    std::string said = all.value().out;
    for (std::size_t at; (at = said.find('\r')) != std::string::npos;) said.erase(at, 1);
    EXPECT_NE(said.find(c.says), std::string::npos) << said << all.value().err;
    platform::remove_dir_all(suite_tmp);
  }
}

// A run that a limit or a crash ended keeps what it wrote and says how it
// ended: a timed-out run's line on standard error, a flood's first and last
// bytes with the count read, a crash's signal or exception code.
TEST_F(Evidence, WhatALimitOrACrashEndedIsKept) {
  constexpr std::uint64_t bound = 1u << 20;
  // A sanitizer turns the tool's access violation into an exit code of its own.
#ifdef HOOK_CHAIN_SANITIZED
  constexpr bool crashes_as_itself = SELFTESTS_ON_WINDOWS;
#else
  constexpr bool crashes_as_itself = true;
#endif
  const struct {
    const char* fault;
    Env settings;
    bool runs_here;
    std::vector<std::string> result_has;
    std::string stderr_is;  // when not empty
    bool flood = false;
  } cases[] = {
      // As long as the tool may need to have written its line.
      {"waits_for_lock",
       {{"HOOKRUN_TOOL_TIMEOUT", "5"}},
       true,
       {"ran longer than 5 seconds", "standard error: 50 bytes read, all in stderr\n"},
       "vorn: waiting for the spool lock held by pid 4242\n"},
      {"floods_numbered",
       {{"HOOKRUN_MAX_OUTPUT", std::to_string(bound)}},
       true,
       {"wrote more than 1048576 bytes to standard output",
        " kept; the first 65536 in stdout, the last 65536 in stdout.last\n"},
       "",
       true},
      {"crashes",
       {},
       crashes_as_itself,
       {SELFTESTS_ON_WINDOWS ? "how it ended: exit code 0xC0000005 (access violation)\n"
                             : "exit code: none\nhow it ended: ended by signal 11 (SIGSEGV)\n"},
       ""},
      {"killed_by_signal",
       {},
       !SELFTESTS_ON_WINDOWS,
       {"exit code: none\nhow it ended: ended by signal 6 (SIGABRT)\n"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    if (!c.runs_here) continue;
    Env env = c.settings;
    env.emplace_back("FAULTY_VORN_FAULT", c.fault);
    Kept kept;
    ASSERT_NO_FATAL_FAILURE(
        run_kept({"--exact", "hook_check_no_messages_returns_empty"}, env, tmp_, kept));
    const std::string& home = kept.home;
    const std::string& records = kept.records;
    const std::string run = platform::join_path(records, "1");
    const std::string result = read(platform::join_path(run, "result.txt"));
    for (const std::string& part : c.result_has)
      EXPECT_NE(result.find(part), std::string::npos) << result;
    if (!c.stderr_is.empty()) {
      EXPECT_EQ(read(platform::join_path(run, "stderr")), c.stderr_is);
    }
    if (c.flood) {
      const auto got = number_after(result, "standard output: ");
      const auto kept_bytes = number_after(result, "bytes read, ");
      ASSERT_TRUE(got && kept_bytes) << result;
      EXPECT_GT(*got, bound);
      EXPECT_LE(*kept_bytes, bound);
      EXPECT_GT(*kept_bytes, 2 * 65536u);
      EXPECT_EQ(read(platform::join_path(run, "stdout")), flood_bytes(0, 65536));
      EXPECT_EQ(read(platform::join_path(run, "stdout.last")),
                flood_bytes(*kept_bytes - 65536, *kept_bytes));
    }
    platform::remove_dir_all(home);
    platform::remove_dir_all(records);
  }
}

// With every hook-check failing at once on seven threads, fail fast reports
// one failure: only its home and records are left, whatever the others kept.
TEST_F(Evidence, FailFastKeepsOnlyWhatItReports) {
  Kept kept;
  ASSERT_NO_FATAL_FAILURE(
      run_kept({"-Z", "unstable-options", "--fail-fast", "--test-threads", "7"},
               {{"FAULTY_VORN_FAULT", "check_exit_1"}, {"HOOKRUN_BOOTSTRAP", "1"}}, tmp_, kept));
  const std::string& home = kept.home;
  const std::string& records = kept.records;
  EXPECT_EQ(
      kept.out.out.find("sandbox home kept at ", kept.out.out.find("sandbox home kept at ") + 1),
      std::string::npos)
      << kept.out.out;
  auto left = platform::list_dir(tmp_);
  ASSERT_TRUE(left.ok());
  std::vector<std::string> paths;
  for (const std::string& name : left.value()) paths.push_back(platform::join_path(tmp_, name));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{home, records}));
}

// A tool that makes record paths before the suite writes them (the next
// run's folder and each run's stdout as links to an outside folder and
// file, each run's stderr as a file of its own) gets none of them written:
// nothing outside the records changes, in any run, what the tool made stays
// as it made it, and the test's output says that recording failed. (Wine can
// report a link made and make none: the links are checked where they were
// made.)
TEST_F(Evidence, ARecordIsNeverWrittenThroughALink) {
  const std::string outside = platform::join_path(tmp_, "outside");
  const std::string notes = platform::join_path(tmp_, "notes");
  const std::string suite_tmp = platform::join_path(tmp_, "suite");
  for (const std::string& dir : {outside, notes, suite_tmp})
    ASSERT_TRUE(platform::create_dir(dir).ok());
  const std::string victim = platform::join_path(outside, "victim");
  ASSERT_TRUE(platform::write_file(victim, "precious\n").ok());
  const platform::ChildOutput out = run_suite({"--exact", "full_hook_chain_deliver_check_idle"},
                                              {{"FAULTY_VORN_FAULT", "plants_links"},
                                               {"FAULTY_VORN_TARGET", victim},
                                               {"FAULTY_VORN_PIDS", notes},
                                               {"HOOKRUN_KEEP_FAILED", "1"}},
                                              suite_tmp);
  EXPECT_EQ(out.code, 101) << out.out << out.err;
  auto planted = platform::list_dir(notes);
  ASSERT_TRUE(planted.ok());
  if (!SELFTESTS_ON_WINDOWS) {
    EXPECT_GE(planted.value().size(), 4u) << testing::PrintToString(planted.value());
  }
  EXPECT_EQ(read(victim), "precious\n");
  auto beside = platform::list_dir(outside);
  ASSERT_TRUE(beside.ok());
  EXPECT_EQ(beside.value(), std::vector<std::string>{"victim"});
  const auto records = named_after(out.out, "recording the tool runs in ");
  ASSERT_TRUE(records) << out.out;
  const std::size_t failed = records->find(" failed: ");
  ASSERT_NE(failed, std::string::npos) << *records;
  const std::string dir = records->substr(0, failed);
  // Run 2's folder was the tool's before the suite came to make it, so only
  // run 1 has a record, all but what the tool made first.
  EXPECT_EQ(read(join(dir, "1", "stderr")), "planted by the tool\n");
  EXPECT_TRUE(platform::exists(join(dir, "1", "result.txt")).value()) << "the rest is written";
  if (!SELFTESTS_ON_WINDOWS) {
    // The whole-test replay does not take a record that is not whole.
    auto all = run_script(dir, "replay_all", {{"TMPDIR", tmp_}});
    ASSERT_TRUE(all.ok()) << all.error().error.describe();
    EXPECT_EQ(all.value().code, 1);
    EXPECT_EQ(all.value().out,
              "run 1: not compared: its record is not whole (recording it failed)\n");
  }
}

// A home past the copy's bound (here a file of 64 MiB and a byte that the
// first run left)
// is not copied before the next run: its record says so, and its replay
// says there is nothing to start from, while the first run's still replays.
TEST_F(Evidence, AHomePastTheBoundIsNotCopied) {
  const platform::ChildOutput out =
      run_suite({"--exact", "full_hook_chain_deliver_check_idle"},
                {{"FAULTY_VORN_FAULT", "fills_home"}, {"HOOKRUN_KEEP_FAILED", "1"}}, tmp_);
  EXPECT_EQ(out.code, 101) << out.out << out.err;
  const auto records = named_after(out.out, "tool runs recorded in ");
  ASSERT_TRUE(records) << out.out;
  EXPECT_NE(read(join(*records, "1", "result.txt")).find("home as the run began: in home_before ("),
            std::string::npos);
  const std::string second = read(join(*records, "2", "result.txt"));
  EXPECT_NE(second.find("home as the run began: not copied, past its bound: more than 67108864 "
                        "bytes\n"),
            std::string::npos)
      << second;
  EXPECT_FALSE(platform::exists(join(*records, "2", "home_before")).value());
  const Env env = {
      {"FAULTY_VORN_FAULT", "fills_home"}, {"TMPDIR", tmp_}, {"TMP", tmp_}, {"TEMP", tmp_}};
  auto again = replay(platform::join_path(*records, "2"), env);
  ASSERT_TRUE(again.ok()) << again.error().error.describe();
  EXPECT_EQ(again.value().code, 125);
  EXPECT_NE(again.value().err.find("replay: no copy of the home as this run began was kept"),
            std::string::npos)
      << again.value().err;
  auto first = replay(platform::join_path(*records, "1"), env);
  ASSERT_TRUE(first.ok()) << first.error().error.describe();
  EXPECT_EQ(first.value().code, 0) << first.value().err;
}

// Each bad value stops the run with status 101 and a message that names the
// setting and the value, before any test starts.
TEST_F(Evidence, ABadSettingStopsTheRun) {
  const struct {
    const char* name;
    const char* value;
    const char* should;
  } cases[] = {
      {"HOOKRUN_MAX_OUTPUT", "0", "a positive decimal integer"},
      {"HOOKRUN_MAX_OUTPUT", "1e6", "a positive decimal integer"},
      {"HOOKRUN_TOOL_TIMEOUT", "soon",
       "a positive number of seconds up to 31536000 (a year), such as 2.5"},
      {"HOOKRUN_KEEP_FAILED", "yes", "0 or 1"},
      {"HOOKRUN_TRACE", "2", "0 or 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const platform::ChildOutput out = run_suite({}, {{c.name, c.value}}, tmp_);
    EXPECT_EQ(out.code, 101);
    EXPECT_EQ(out.out, "");
    const std::string message =
        std::string(c.name) + " is `" + c.value + "`, should be " + c.should + ".\n";
    EXPECT_TRUE(out.err.starts_with("\nthread 'main' (")) << out.err;
    EXPECT_NE(out.err.find(message), std::string::npos) << out.err;
  }
}

}  // namespace
