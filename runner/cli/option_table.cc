/*
 * Holds the option descriptions, with help texts partly assembled at run time from the names in
 * settings. The table is built on the first call of option_table() and then shared by every later
 * call. option_spec() finds an entry purely by its position, so the rows have to stay in the order
 * of the Opt enumerators.
 */
#include "runner/cli/option_table.h"

#include <array>

#include "runner/core/settings.h"

namespace runner::cli {
namespace {

// Starting from a std::string makes each + a concatenation; two plain character pointers could not
// be added.
std::string tick(const char* name) { return std::string("`") + name + "`"; }

// The two lines naming the three threshold settings, shared by the
// report-time and ensure-time texts.
std::string threshold_settings() {
  // The result is two complete lines, each indented by twelve spaces to line up with the
  // surrounding help text. It begins with its own indentation and ends with a newline, so the text
  // before it must end a line, and the "\n" that callers put after it shows as a blank line.
  return "            " + tick(settings::unit_time) + ", " + tick(settings::integration_time) +
         " and\n            " + tick(settings::doc_time) + " environment variables.\n";
}

std::array<OptionSpec, option_count> build() {
  const std::string report_time =
      "Show execution time of each test.\n"
      "\n"
      "            Threshold values for colorized output can be configured via\n" +
      threshold_settings() +
      "\n"
      "            Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
      "            Durations must be specified in milliseconds, e.g. `500,2000` means that the "
      "warn time\n"
      "            is 0.5 seconds, and the critical time is 2 seconds.\n"
      "\n"
      "            Not available for --format=terse";
  // The adjacent literals are joined first, then threshold_settings() is spliced in between the
  // two blocks. The text ends with a newline and twelve spaces, which are part of the help string
  // and reach whoever prints it.
  const std::string ensure_time =
      "Treat excess of the test execution time limit as error.\n"
      "\n"
      "            Threshold values for this option can be configured via\n" +
      threshold_settings() +
      "\n"
      "            Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
      "\n"
      "            `CRITICAL_TIME` here means the limit that should not be exceeded by test.\n"
      "            ";
  // Row n must describe the Opt whose value is n: include_ignored is 0 and nocapture is 23, which
  // makes option_count 24. A surplus row does not compile, but a forgotten one does: the rows
  // after it move up by one and the last element is left value-initialized, with id 0. The
  // unstable row has no long name, so display_name() yields "Z", and its non-empty hint makes it
  // take an argument. Only the last row sets `hidden`.
  return {{
      {Opt::include_ignored, "", "include-ignored", "", "Run ignored and not ignored tests"},
      {Opt::ignored, "", "ignored", "", "Run only ignored tests"},
      {Opt::force_run_in_process, "", "force-run-in-process", "",
       std::string("Forces tests to run in-process when ") + settings::abort_build_setting},
      {Opt::exclude_should_panic, "", "exclude-should-panic", "",
       std::string("Excludes tests marked as ") + settings::marker_should_fail},
      {Opt::test, "", "test", "", "Run tests and not benchmarks"},
      {Opt::bench, "", "bench", "", "Run benchmarks instead of tests"},
      {Opt::list, "", "list", "", "List all tests and benchmarks"},
      {Opt::fail_fast, "", "fail-fast", "", "Don't start new tests after the first failure"},
      {Opt::help, "h", "help", "", "Display this message"},
      {Opt::logfile, "", "logfile", "PATH", "Write logs to the specified file (deprecated)"},
      {Opt::no_capture, "", "no-capture", "",
       "don't capture stdout/stderr of each task, allow printing directly"},
      {Opt::test_threads, "", "test-threads", "n_threads",
       "Number of threads used for running tests in parallel"},
      {Opt::skip, "", "skip", "FILTER",
       "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
      {Opt::quiet, "q", "quiet", "",
       "Display one character per test instead of one line. Alias to --format=terse"},
      {Opt::exact, "", "exact", "", "Exactly match filters rather than by substring"},
      {Opt::color, "", "color", "auto|always|never",
       "Configure coloring of output:\n"
       "            auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
       "            always = always colorize output;\n"
       "            never  = never colorize output;"},
      {Opt::format, "", "format", "pretty|terse|json|junit",
       "Configure formatting of output:\n"
       "            pretty = Print verbose output;\n"
       "            terse  = Display one character per test;\n"
       "            json   = Output a json document;\n"
       "            junit  = Output a JUnit document"},
      {Opt::show_output, "", "show-output", "", "Show captured stdout of successful tests"},
      {Opt::unstable, "Z", "", "unstable-options",
       std::string("Enable ") + settings::unstable_channel +
           "-only flags:\n"
           "            unstable-options = Allow use of experimental features"},
      {Opt::report_time, "", "report-time", "", report_time},
      {Opt::ensure_time, "", "ensure-time", "", ensure_time},
      {Opt::shuffle, "", "shuffle", "", "Run tests in random order"},
      {Opt::shuffle_seed, "", "shuffle-seed", "SEED",
       "Run tests in random order; seed the random number generator with SEED"},
      {Opt::nocapture, "", "nocapture", "", "Deprecated, use `--no-capture`", true},
  }};
}

}  // namespace

std::span<const OptionSpec> option_table() {
  // A function-local static is initialized once even when several threads call at the same time.
  // The returned span, and the references option_spec() takes from it, point into this array and
  // so stay usable until static objects are destroyed at exit.
  static const std::array<OptionSpec, option_count> table = build();
  return table;
}

}  // namespace runner::cli
