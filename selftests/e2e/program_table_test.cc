// The built program from outside: one table of command lines and
// environments against the exact standard output, standard error and exit
// status. Only what varies from run to run is normalised: elapsed seconds,
// execution times, thread ids, failure positions, the program's path, and
// the completion order where tests run in parallel.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "selftests/e2e/suite_names.h"

namespace {

// Runs a built program once per table row as a child process and compares what it printed, its
// exit status and, where asked, its log file with the row's expectations. The expected texts are
// composed from the suite's own test names by small helpers, so most rows follow the registry. The
// test body fills in the row's placeholders, starts the program directly or through a helper that
// prepares its standard streams, and passes the results through normalise() before comparing. The
// expected side is never normalised: the helpers and the rows must already use the `#` forms that
// normalise() produces.
enum class Build { suite, faulty };
// Where the program's standard output goes; the last also closes standard
// error. Closed is, on Windows, a start without a standard output handle.
enum class Out { pipe, closed, full_device, full_device_no_stderr };

using Env = std::vector<std::pair<std::string, std::string>>;

// Rows are written as positional aggregates, so the order of the fields is part of the table's
// format: a field put in the middle shifts the values of the existing rows. The fields from
// `build` on have defaults, which lets a plain row stop after its exit status.
struct Row {
  const char* label;
  std::vector<std::string> args;  // "$LOG" is a file in a fresh directory, "$MISSING" a missing one
  Env env;
  std::string out;  // "$HELP" stands for the expected help text
  std::string err;  // a trailing '*' makes the rest of the line free
  int code;
  Build build = Build::suite;
  Out out_to = Out::pipe;
  bool any_order = false;                         // tests run in parallel
  // Without a value the log is not looked at. An empty string is a real expectation: the file must
  // exist and hold nothing.
  std::optional<std::string> log = std::nullopt;  // expected log file content
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so a failure
// shows the row's label instead of a dump of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.label; }

// For rows that use `-Z`: z_without_bootstrap shows the option refused when this variable is not
// set.
const Env unstable = {{"HOOKRUN_BOOTSTRAP", "1"}};

using e2e::suite_test_names;

// Gives one piece of text per suite test, in registry order, with the name between `before` and
// `after`. For example, lines("ok ", "\n") is the expected log of a passing run, with entries such
// as "ok hook_idle_sets_idle_ready".
std::string lines(const std::string& before, const std::string& after) {
  std::string text;
  for (const std::string& name : suite_test_names()) {
    text += before;
    text += name;
    text += after;
  }
  return text;
}

// The leading newline makes the blank line after the last result, and `#.##` is what normalise()
// leaves of the elapsed time. With the seven tests of the suite, summary("ok", 3, 0, 0, all - 3)
// reads "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out; finished in
// #.##s".
std::string summary(const char* result, std::size_t passed, std::size_t failed, std::size_t ignored,
                    std::size_t filtered) {
  return "\ntest result: " + std::string(result) + ". " + std::to_string(passed) + " passed; " +
         std::to_string(failed) + " failed; " + std::to_string(ignored) + " ignored; 0 measured; " +
         std::to_string(filtered) + " filtered out; finished in #.##s\n\n";
}

// Every test of the suite, and how many there are.
const std::size_t all = suite_test_names().size();
// Uses the plural form, so rows that run a single test spell out "running 1 test" themselves.
const std::string header_all = "\nrunning " + std::to_string(all) + " tests\n";
// Starts with the blank line that separates the counts from the names. An empty listing has no
// such line, which is why list_nothing writes its count by hand.
const std::string listing_counts = "\n" + std::to_string(all) + " tests, 0 benchmarks\n";
// Registry order is exactly what a one-thread run prints. The parallel row compares it with sorted
// output, so that row also relies on the registry being in alphabetical order.
const std::string all_ok = lines("test ", " ... ok\n");
const std::string listing = lines("", ": test\n");
// The star leaves the system's own error text free, as it differs between causes and platforms.
// The same wording is expected for help, listings and runs alike.
const std::string io_error = "error: io error when listing tests: *";
// There is no newline at the end because the program prints none. In a run, the newline that opens
// header_all ends the warning; in logfile_list the first test name follows directly on the same
// line.
const std::string deprecated = "warning: `--logfile` is deprecated";

// The tests that check that hook-idle sets .idle-ready, and so fail against
// a tool that never does.
const std::set<std::string> idle_ready_tests = {"full_hook_chain_deliver_check_idle",
                                                "hook_idle_leaves_messages_for_poll",
                                                "hook_idle_sets_idle_ready"};

// The result line of every test of the suite, in registry order: FAILED for
// those in `failing`, ok for the others.
std::string results(const std::set<std::string>& failing) {
  // The registry drives the loop, so a name in `failing` that is not a suite test adds no line and
  // raises no error here.
  std::string text;
  for (const std::string& name : suite_test_names())
    text += "test " + name + (failing.contains(name) ? " ... FAILED\n" : " ... ok\n");
  return text;
}

// Builds one entry of the "failures:" section, with thread id, line and column already in their
// `#` forms. `note` is true only for the first failure of a run, since the backtrace hint is
// printed once per process; the rows with several failures use one thread so that it is known
// which comes first.
std::string failure_block(const char* name, const char* message, bool note) {
  return std::string("---- ") + name + " stdout ----\n\nthread '" + name +
         "' (#) panicked at tests\\hook_chain.cpp:#:#:\n" + message + "\n" +
         (note
              ? "note: run with `HOOKRUN_BACKTRACE=1` environment variable to display a backtrace\n"
              : "") +
         "\n";
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Counts follow from the names: in failures_terse the filter "idle" matches four
// tests, of which three fail, giving 1 passed, 3 failed and all - 4 filtered out. A test added to
// the suite changes more than `all`: shuffle_seed fixes both the number 7 and the shuffled order,
// and the filter rows list their matches by hand.
const std::vector<Row>& rows() {
  // clang-format off
  static const std::vector<Row> table = {
      // Help and option errors: nothing runs.
      {"help", {"--help"}, {}, "$HELP", "", 0},
      {"help_skips_validation", {"-h", "--color", "bogus", "--fail-fast"}, {}, "$HELP", "", 0},
      {"help_to_full_device", {"--help"}, {}, "", io_error, 101, Build::suite, Out::full_device},
      {"help_to_closed_stdout", {"-h"}, {}, "", io_error, 101, Build::suite, Out::closed},
      {"help_twice", {"-h", "--help"}, {}, "", "error: Option 'help' given more than once\n", 101},
      {"unknown_option", {"--foo=1"}, {}, "", "error: Unrecognized option: 'foo'\n", 101},
      {"unknown_short", {"-x"}, {}, "", "error: Unrecognized option: 'x'\n", 101},
      {"missing_argument", {"--test-threads"}, {}, "",
       "error: Argument to option 'test-threads' missing\n", 101},
      {"flag_with_value", {"--list=yes"}, {}, "", "error: Option 'list' does not take an argument\n", 101},
      {"quiet_twice", {"-q", "-q"}, {}, "", "error: Option 'quiet' given more than once\n", 101},
      {"z_without_bootstrap", {"-Z", "unstable-options"}, {}, "",
       "error: the option `Z` is only accepted on the preview compiler\n", 101},
      {"z_bad_value", {"-Zstable"}, unstable, "", "error: Unrecognized option to `Z`\n", 101},
      {"unstable_flag", {"--fail-fast"}, {}, "",
       "error: The \"fail-fast\" flag is only accepted on the preview compiler with -Z "
       "unstable-options\n",
       101},
      {"json_without_z", {"--format", "json"}, {}, "",
       "error: The \"json\" format is only accepted on the preview compiler with -Z unstable-options\n",
       101},
      {"bad_seed", {"-Z", "unstable-options", "--shuffle-seed", "x"}, unstable, "",
       "error: argument for --shuffle-seed must be a number (error: invalid digit found in string)\n",
       101},
      {"ignored_both", {"--ignored", "--include-ignored"}, {}, "",
       "error: the options --include-ignored and --ignored are mutually exclusive\n", 101},
      {"threads_zero_wins_over_colour", {"--color", "Always", "--test-threads", "0"}, {}, "",
       "error: argument for --test-threads must not be 0\n", 101},
      {"threads_not_a_number", {"--test-threads", "--list"}, {}, "",
       "error: argument for --test-threads must be a number > 0 (error: invalid digit found in "
       "string)\n",
       101},
      {"bad_format", {"--format", "xml"}, {}, "",
       "error: argument for --format must be pretty, terse, json or junit (was xml)\n", 101},

      // Listings.
      {"list", {"--list"}, {}, listing + listing_counts, "", 0},
      {"list_terse", {"--list", "-q"}, {}, listing, "", 0},
      {"list_junit_is_pretty", {"-Z", "unstable-options", "--format", "junit", "--list"}, unstable,
       listing + listing_counts, "", 0},
      {"list_one", {"--list", "--exact", "hook_idle_sets_idle_ready"}, {},
       "hook_idle_sets_idle_ready: test\n\n1 test, 0 benchmarks\n", "", 0},
      {"list_nothing", {"--list", "no_such_test"}, {}, "0 tests, 0 benchmarks\n", "", 0},
      {"list_nothing_terse", {"--list", "--format=terse", "no_such_test"}, {}, "", "", 0},

      // Runs, one thread: every byte in registry order.
      {"run_one_thread", {"--test-threads", "1"}, {}, header_all + all_ok + summary("ok", all, 0, 0, 0), "", 0},
      {"run_parallel", {"--test-threads", "4"}, {}, header_all + all_ok + summary("ok", all, 0, 0, 0), "", 0,
       Build::suite, Out::pipe, true},
      // Small test-thread stacks: every path of the tests fits.
      {"stack_64k", {"--test-threads", "1"}, {{"HOOKRUN_MIN_STACK", "65536"}},
       header_all + all_ok + summary("ok", all, 0, 0, 0), "", 0},
      {"stack_128k", {"--test-threads", "1"}, {{"HOOKRUN_MIN_STACK", "131072"}},
       header_all + all_ok + summary("ok", all, 0, 0, 0), "", 0},
      {"terse", {"-q", "--test-threads", "1"}, {}, header_all + std::string(all, '.') + summary("ok", all, 0, 0, 0), "", 0},
      {"filter", {"--test-threads", "1", "hook_check"}, {},
       "\nrunning 3 tests\n"
       "test hook_check_clears_idle_ready ... ok\n"
       "test hook_check_drains_pending_message ... ok\n"
       "test hook_check_no_messages_returns_empty ... ok\n" +
           summary("ok", 3, 0, 0, all - 3),
       "", 0},
      {"filters_keep_registry_order", {"--test-threads", "1", "cache", "deliver"}, {},
       "\nrunning 2 tests\n"
       "test full_hook_chain_deliver_check_idle ... ok\n"
       "test session_cache_populated_on_lookup ... ok\n" +
           summary("ok", 2, 0, 0, all - 2),
       "", 0},
      {"exact_selects_nothing", {"--exact", "hook_check"}, {},
       "\nrunning 0 tests\n" + summary("ok", 0, 0, 0, all), "", 0},
      {"exact_one", {"--exact", "hook_idle_sets_idle_ready"}, {},
       "\nrunning 1 test\ntest hook_idle_sets_idle_ready ... ok\n" + summary("ok", 1, 0, 0, all - 1), "", 0},
      {"case_matters", {"HOOK_CHECK"}, {}, "\nrunning 0 tests\n" + summary("ok", 0, 0, 0, all), "", 0},
      {"after_double_dash_a_filter", {"--", "--list"}, {},
       "\nrunning 0 tests\n" + summary("ok", 0, 0, 0, all), "", 0},
      {"skip", {"--test-threads", "1", "--skip", "idle"}, {},
       "\nrunning 3 tests\n"
       "test hook_check_drains_pending_message ... ok\n"
       "test hook_check_no_messages_returns_empty ... ok\n"
       "test session_cache_populated_on_lookup ... ok\n" +
           summary("ok", 3, 0, 0, all - 3),
       "", 0},
      {"ignored_only", {"--ignored"}, {}, "\nrunning 0 tests\n" + summary("ok", 0, 0, 0, all), "", 0},
      {"bench_ignores_tests", {"--bench", "--test-threads", "1"}, {},
       header_all + lines("test ", " ... ignored\n") + summary("ok", 0, 0, all, 0), "", 0},
      {"show_output", {"--show-output", "--test-threads", "1"}, {},
       header_all + all_ok + "\nsuccesses:\n\nsuccesses:\n" + lines("    ", "\n") +
           summary("ok", all, 0, 0, 0),
       "", 0},
      {"report_time", {"-Z", "unstable-options", "--report-time", "--test-threads", "1"}, unstable,
       header_all + lines("test ", " ... ok <#.###s>\n") + summary("ok", all, 0, 0, 0), "", 0},
      {"shuffle_seed",
       {"-Z", "unstable-options", "--shuffle-seed", "42", "--test-threads", "1"}, unstable,
       "\nrunning 7 tests (shuffle seed: 42)\n"
       "test hook_idle_sets_idle_ready ... ok\n"
       "test session_cache_populated_on_lookup ... ok\n"
       "test hook_check_no_messages_returns_empty ... ok\n"
       "test hook_idle_leaves_messages_for_poll ... ok\n"
       "test full_hook_chain_deliver_check_idle ... ok\n"
       "test hook_check_clears_idle_ready ... ok\n"
       "test hook_check_drains_pending_message ... ok\n" +
           summary("ok", 7, 0, 0, 0),
       "", 0},
      // No TERM entry but a mintty console: the built-in escapes, even into a pipe.
      {"colour_always_mintty", {"--color", "always", "--exact", "hook_idle_sets_idle_ready"},
       {{"TERM", "hookrun-no-such-terminal"}, {"TERMINFO", "/nonexistent"},
        {"TERMINFO_DIRS", "/nonexistent"}, {"MSYSCON", "mintty.exe"}},
       "\nrunning 1 test\ntest hook_idle_sets_idle_ready ... \x1b[32mok\x1b[0m\n"
       "\ntest result: \x1b[32mok\x1b[0m. 1 passed; 0 failed; 0 ignored; 0 measured; " +
           std::to_string(all - 1) + " filtered out; finished in #.##s\n\n",
       "", 0},

      // Failing runs against a tool that never sets .idle-ready.
      {"failures", {"--test-threads", "1"}, {{"FAULTY_VORN_FAULT", "idle_no_idle_ready"}},
       header_all + results(idle_ready_tests) + "\nfailures:\n\n" +
           failure_block("full_hook_chain_deliver_check_idle",
                         ".idle-ready should be set after hook-idle", true) +
           failure_block("hook_idle_leaves_messages_for_poll",
                         ".idle-ready should be set after hook-idle completes", false) +
           failure_block("hook_idle_sets_idle_ready", ".idle-ready should be set by hook-idle", false) +
           "\nfailures:\n"
           "    full_hook_chain_deliver_check_idle\n"
           "    hook_idle_leaves_messages_for_poll\n"
           "    hook_idle_sets_idle_ready\n" +
           summary("FAILED", all - 3, 3, 0, 0),
       "", 101, Build::faulty},
      // A pass between failures: its mark is ended by the progress counter.
      {"failures_terse", {"-q", "--test-threads", "1", "idle"}, {{"FAULTY_VORN_FAULT", "idle_no_idle_ready"}},
       "\nrunning 4 tests\n"
       "full_hook_chain_deliver_check_idle --- FAILED\n"
       ". 2/4\n"
       "hook_idle_leaves_messages_for_poll --- FAILED\n"
       "hook_idle_sets_idle_ready --- FAILED\n"
       "\nfailures:\n\n" +
           failure_block("full_hook_chain_deliver_check_idle",
                         ".idle-ready should be set after hook-idle", true) +
           failure_block("hook_idle_leaves_messages_for_poll",
                         ".idle-ready should be set after hook-idle completes", false) +
           failure_block("hook_idle_sets_idle_ready", ".idle-ready should be set by hook-idle", false) +
           "\nfailures:\n"
           "    full_hook_chain_deliver_check_idle\n"
           "    hook_idle_leaves_messages_for_poll\n"
           "    hook_idle_sets_idle_ready\n" +
           summary("FAILED", 1, 3, 0, all - 4),
       "", 101, Build::faulty},
      {"fail_fast", {"-Z", "unstable-options", "--fail-fast", "--test-threads", "1"},
       {{"HOOKRUN_BOOTSTRAP", "1"}, {"FAULTY_VORN_FAULT", "idle_no_idle_ready"}},
       header_all + "test full_hook_chain_deliver_check_idle ... FAILED\n\nfailures:\n\n" +
           failure_block("full_hook_chain_deliver_check_idle",
                         ".idle-ready should be set after hook-idle", true) +
           "\nfailures:\n    full_hook_chain_deliver_check_idle\n" + summary("FAILED", 0, 1, 0, 0),
       "", 101, Build::faulty},

      // The log file.
      {"logfile_run", {"--logfile", "$LOG", "--test-threads", "1"}, {},
       deprecated + header_all + all_ok + summary("ok", all, 0, 0, 0), "", 0, Build::suite, Out::pipe, false,
       lines("ok ", "\n")},
      {"logfile_run_timed", {"-Z", "unstable-options", "--report-time", "--logfile=$LOG", "--test-threads", "1"},
       unstable, deprecated + header_all + lines("test ", " ... ok <#.###s>\n") + summary("ok", all, 0, 0, 0),
       "", 0, Build::suite, Out::pipe, false, lines("ok ", " <#.###s>\n")},
      {"logfile_failures", {"--logfile", "$LOG", "--test-threads", "1", "-q", "idle_sets"},
       {{"FAULTY_VORN_FAULT", "idle_no_idle_ready"}},
       deprecated + "\nrunning 1 test\nhook_idle_sets_idle_ready --- FAILED\n\nfailures:\n\n" +
           failure_block("hook_idle_sets_idle_ready", ".idle-ready should be set by hook-idle", true) +
           "\nfailures:\n    hook_idle_sets_idle_ready\n" + summary("FAILED", 0, 1, 0, all - 1),
       "", 101, Build::faulty, Out::pipe, false, "failed hook_idle_sets_idle_ready\n"},
      {"logfile_list", {"--list", "--logfile", "$LOG"}, {},
       deprecated + listing + listing_counts, "", 0, Build::suite, Out::pipe, false,
       lines("test ", "\n")},

      // I/O errors end the program with its error line, never a crash.
      {"logfile_missing_dir_run", {"--logfile", "$MISSING/run.log"}, {}, deprecated, io_error, 101},
      {"logfile_missing_dir_list", {"--list", "--logfile", "$MISSING/list.log"}, {}, deprecated,
       io_error, 101},
      {"list_to_closed_stdout", {"--list"}, {}, "", io_error, 101, Build::suite, Out::closed},
      {"run_to_closed_stdout", {"--test-threads", "1"}, {}, "", io_error, 101, Build::suite, Out::closed},
      {"list_to_full_device", {"--list"}, {}, "", io_error, 101, Build::suite, Out::full_device},
      {"run_to_full_device", {}, {}, "", io_error, 101, Build::suite, Out::full_device},
      // A closed standard stream is never taken over by the log file.
      {"logfile_with_closed_stdout", {"--logfile", "$LOG", "--test-threads", "1"}, {}, "", io_error, 101,
       Build::suite, Out::closed, false, ""},
      {"logfile_with_closed_stderr", {"--logfile", "$LOG", "--test-threads", "1"}, {}, "", "", 101,
       Build::suite, Out::full_device_no_stderr, false, ""},
  };
  // clang-format on
  return table;
}

// Replaces every occurrence of `from` as plain text, so the backslashes of a Windows path have no
// special meaning. `from` must not be empty: an empty string is found at every position and the
// loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains `from` is
  // not expanded again.
  for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// Sorts each run of consecutive lines that begin with `prefix`.
std::string sort_runs(const std::string& text, const std::string& prefix) {
  // Each part is one line together with its newline, so joining the parts in a new order needs no
  // separators.
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // Steps past the newline, or takes the rest of the text if the last line has none. For "a\nbc"
    // the parts are "a\n" and "bc".
    end = end == std::string::npos ? text.size() : end + 1;
    parts.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  // The header has no increment because the body moves the iterator itself, by one line or past a
  // whole run. Sorting swaps contents without resizing the vector, so the iterators stay valid.
  for (auto it = parts.begin(); it != parts.end();) {
    if (!it->starts_with(prefix)) {
      ++it;
      continue;
    }
    // The line at `it` has the prefix, so the run holds at least one line and the loop always
    // advances.
    auto run_end =
        std::find_if(it, parts.end(), [&](const std::string& l) { return !l.starts_with(prefix); });
    std::sort(it, run_end);
    it = run_end;
  }
  std::string joined;
  for (const std::string& p : parts) joined += p;
  return joined;
}

// Replaces what differs between runs by fixed marks that summary(), failure_block() and the rows
// use too. Only the values are hidden, not their format: an elapsed time must still have two
// decimals and an execution time three, otherwise it stays as printed and the comparison fails.
std::string normalise(std::string text, const std::string& exe, bool any_order) {
  // Lets one expected text serve both builds and any build directory.
  text = replace_all(std::move(text), exe, "hook_chain");
  static const std::regex finished("finished in [0-9]+\\.[0-9]{2}s");
  static const std::regex annotation(" <[0-9]+\\.[0-9]{3}s>");
  // The greedy group takes everything up to the last pair of numbers but cannot cross a line end,
  // so a colon inside the path does no harm. "' (42) panicked at tests\hook_chain.cpp:10:4:"
  // becomes "' (#) panicked at tests\hook_chain.cpp:#:#:".
  static const std::regex panicked("' \\([0-9]+\\) panicked at (.*):[0-9]+:[0-9]+:\n");
  text = std::regex_replace(text, finished, "finished in #.##s");
  text = std::regex_replace(text, annotation, " <#.###s>");
  text = std::regex_replace(text, panicked, "' (#) panicked at $1:#:#:\n");
  // Only adjacent result lines change places. The "test result:" line has the same prefix, but the
  // blank line before it puts it in a run of its own, so it stays at the end.
  if (any_order) text = sort_runs(text, "test ");
  return text;
}

// Without a trailing star the text must match exactly, so an empty expectation means that nothing
// at all may appear on standard error.
void expect_err(const std::string& actual, const std::string& expected) {
  if (expected.ends_with("*")) {
    const std::string head = expected.substr(0, expected.size() - 1);
    EXPECT_TRUE(actual.starts_with(head)) << actual;
    // The first newline must also be the last character, which allows one complete line and no
    // more. An empty text already fails the first half, before the subtraction from its size could
    // wrap round.
    EXPECT_TRUE(actual.ends_with("\n") && actual.find('\n') == actual.size() - 1)
        << "one line expected: " << actual;
  } else {
    EXPECT_EQ(actual, expected);
  }
}

// Holds no state; it only ties the row type to the test, and each row makes its own directory and
// process.
class ProgramTable : public ::testing::TestWithParam<Row> {};

TEST_P(ProgramTable, OutputErrorAndStatus) {
  const Row& row = GetParam();
  // Comes before the directory is made, so a skipped row has nothing to remove. Out::closed is not
  // skipped, because the launcher can provide it on Windows.
  if ((row.out_to == Out::full_device || row.out_to == Out::full_device_no_stderr) &&
      SELFTESTS_ON_WINDOWS) {
    GTEST_SKIP() << "Windows has no full device like /dev/full";
  }
  const std::string exe = row.build == Build::suite ? HOOK_CHAIN_EXE : HOOK_CHAIN_FAULTY_EXE;
  // A directory of its own for each row means that a log found later can only come from this run.
  auto dir = platform::create_temp_dir();
  ASSERT_TRUE(dir) << dir.error().describe();
  const std::string log = platform::join_path(dir.value(), "run.log");
  // Only the name is made, not the directory, so opening a log file beneath it has to fail.
  const std::string missing = platform::join_path(dir.value(), "missing");

  std::vector<std::string> args;
  // Takes a copy, as the row belongs to the shared table. The placeholders are replaced anywhere
  // in an argument, so both "$LOG" alone and "--logfile=$LOG" work.
  for (std::string arg : row.args) {
    arg = replace_all(std::move(arg), "$LOG", log);
    args.push_back(replace_all(std::move(arg), "$MISSING", missing));
  }
  // Settings a developer may have set are pinned to their neutral values.
  platform::Command cmd{
      exe,
      args,
      {{"HOOKRUN_BACKTRACE", "0"}, {"HOOKRUN_NOCAPTURE", "0"}, {"HOOKRUN_SHUFFLE", "0"}}};
  // No row sets one of the three variables pinned above, so nothing here depends on which of two
  // entries with the same name would win. A row that needs another value for one of them must
  // settle that first.
  cmd.env.insert(cmd.env.end(), row.env.begin(), row.env.end());
  if (row.out_to == Out::closed && SELFTESTS_ON_WINDOWS) {
    // A launcher of ours starts it with no standard output handle at all.
    cmd.args.insert(cmd.args.begin(), {"--no-stdout", "--", exe});
    cmd.program = WINDOWS_LAUNCHER_EXE;
  } else if (row.out_to != Out::pipe) {
    // A shell sets the stream up as the test needs, then becomes the program.
    const char* redirect = row.out_to == Out::closed        ? ">&-"
                           : row.out_to == Out::full_device ? ">/dev/full"
                                                            : ">/dev/full 2>&-";
    // The first operand after the script becomes `$0`, here the program, and the row's arguments
    // become `$@`; the quotes keep an argument with spaces in one piece. Because of `exec` the
    // shell is replaced, so the exit status is the program's own. With standard output redirected
    // nothing reaches the pipe, which is why these rows expect an empty `out`.
    cmd.args.insert(cmd.args.begin(), {"-c", std::string("exec \"$0\" \"$@\" ") + redirect, exe});
    cmd.program = "/bin/sh";
  }

  auto ran = platform::run_process(cmd, "");
  platform::remove_dir_all(missing);  // never created; nothing to leave behind
  // This is about running the process at all. A run that ends with 101 still gives a result here,
  // and its status is compared below.
  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  const auto& result = ran.value();

  std::string expected_out = row.out;
  // Counts only when it is the whole expectation; unlike "$LOG" it is not replaced inside a longer
  // text.
  if (expected_out == "$HELP") {
    auto help = platform::read_file(HOOK_CHAIN_EXPECTED_HELP);
    // A check that does not stop the test: if the file cannot be read, the output is compared with
    // the literal placeholder and fails too, while the remaining checks and the clean-up still
    // run. The file's text is used as it is, so it must name the program as normalise() does.
    EXPECT_TRUE(help) << help.error().describe();
    if (help) expected_out = std::move(help).value();
  }
  EXPECT_EQ(normalise(result.out, exe, row.any_order), expected_out);
  // Sorting is left off for standard error even in parallel rows, so its lines must come in the
  // expected order.
  expect_err(normalise(result.err, exe, false), row.err);
  EXPECT_EQ(result.code, row.code);
  // Reading must succeed even when the expected content is empty: the rows with a closed stream
  // want the log created but nothing of the failed output in it.
  if (row.log) {
    auto written = platform::read_file(log);
    ASSERT_TRUE(written) << written.error().describe();
    EXPECT_EQ(normalise(written.value(), exe, row.any_order), *row.log);
  }
  EXPECT_FALSE(platform::exists(missing).value());
  platform::remove_dir_all(dir.value());
}

// The label becomes the last part of the test's name, as in
// Program/ProgramTable.OutputErrorAndStatus/help. GoogleTest therefore needs labels that are
// unique in the table and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Program, ProgramTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& param_info) {
                           return param_info.param.label;
                         });

}  // namespace
