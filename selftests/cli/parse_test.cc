// The parser as a pure function: arguments and settings in, one answer out.
#include "runner/cli/parse.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/platform.h"
#include "runner/core/settings.h"

namespace runner {
namespace {

using Env = std::map<std::string, std::string>;

// Gives the parser a lookup over the row's own map, so the settings it reads through this function
// do not depend on the real process environment. The map is moved into the lambda and lives as
// long as the returned function, which lets callers pass a temporary, as in env_of({}).
EnvFn env_of(Env vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    // A name that is not in the map gives nullopt, while one stored with an empty value gives an
    // empty string. Rows depend on the difference: with no bootstrap entry -Z is refused, with an
    // empty one it is accepted, and an empty no-capture setting still turns capture off.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The setting that -Z needs before its value is even looked at. It has to stay above unstable_env:
// objects at namespace scope in one file are initialised in the order of their definitions, and
// unstable_env copies this string while it is being built.
const std::string bootstrap = settings::bootstrap;
// Enough to make -Z usable, but not to switch on unstable options: --fail-fast with this
// environment and no -Zunstable-options is still expected to be refused.
const Env unstable_env = {{bootstrap, "1"}};

// The order has to be that of the alternatives in ParseResult, because the Table test compares
// result.index() with the enumerator's number: options is 0, help 1, error 2, stop 3. kind_name
// lists its words in the same order. A new outcome has to take the same place in all three, or
// rows fail for the wrong kind.
enum class Kind { options, help, error, stop };

// One row of the table. The four builders below fill it by position, so a change to the order of
// the fields has to be carried into each of them. Which of the last fields count depends on kind:
// expect for options, message for error and stop, neither for help.
struct Case {
  const char* what;
  std::vector<std::string> args;  // after the program's name
  Env env;
  Kind kind;
  std::string message;  // error and stop
  // Changes a default RunOptions into the expected one. A row therefore states just what its
  // arguments alter, and an empty body claims that the defaults stand. The do-nothing default lets
  // the other builders leave the field out.
  std::function<void(RunOptions&)> expect = [](RunOptions&) {
  };  // options: changes from the defaults
};

Case opts(const char* what, std::vector<std::string> args, Env env,
          std::function<void(RunOptions&)> expect) {
  return {what, std::move(args), std::move(env), Kind::options, "", std::move(expect)};
}
// For faults the parser reports as an OptionError. In the table these come from the arguments,
// such as an unknown option, a bad value or two options that exclude each other.
Case error(const char* what, std::vector<std::string> args, Env env, std::string message) {
  return {what, std::move(args), std::move(env), Kind::error, std::move(message)};
}
// For input that ends in a RunnerStop. The rows use it for setting values that cannot be read,
// such as a shuffle seed of abc, and for arguments that are not valid UTF-8.
Case stop(const char* what, std::vector<std::string> args, Env env, std::string message) {
  return {what, std::move(args), std::move(env), Kind::stop, std::move(message)};
}
// Rows for help state no expected text, since the test builds it with help_text. The environment
// may be left out, and the rows in the table do so.
Case help(const char* what, std::vector<std::string> args, Env env = {}) {
  return {what, std::move(args), std::move(env), Kind::help, ""};
}

const std::string refused_tail =
    " is only accepted on the preview compiler with -Z unstable-options";
// Spells out the refusal of an unstable flag. The name goes in without its dashes: fail-fast
// becomes The "fail-fast" flag is only accepted on the preview compiler with -Z unstable-options.
// The tail brings its own leading space, so nothing is put between the two parts.
std::string flag_refused(const std::string& name) {
  return "The \"" + name + "\" flag" + refused_tail;
}
// The refusal of -Z itself, expected when the bootstrap setting is absent or is not valid UTF-8.
// It wins over a wrong value: "-Z unstable" without the setting gives this text, and with the
// setting gives the message about an unrecognized option to Z.
const std::string z_refused = "the option `Z` is only accepted on the preview compiler";

// The verdict is the defaulted ==, which also compares a field added later;
// the field-by-field checks only name what differs.
void expect_same_options(const RunOptions& actual, const RunOptions& expected) {
  if (actual == expected) return;
  // ADD_FAILURE marks the test as failed and carries on, so the comparisons below still run. When
  // a field without a comparison of its own differs, this message is the only sign of it.
  ADD_FAILURE() << "the options differ from the expected ones";
  EXPECT_EQ(actual.list, expected.list);
  EXPECT_EQ(actual.filters, expected.filters);
  EXPECT_EQ(actual.exact, expected.exact);
  EXPECT_EQ(actual.skip, expected.skip);
  EXPECT_EQ(actual.run_ignored, expected.run_ignored);
  EXPECT_EQ(actual.exclude_should_panic, expected.exclude_should_panic);
  EXPECT_EQ(actual.run_tests, expected.run_tests);
  EXPECT_EQ(actual.bench_benchmarks, expected.bench_benchmarks);
  EXPECT_EQ(actual.fail_fast, expected.fail_fast);
  EXPECT_EQ(actual.nocapture, expected.nocapture);
  EXPECT_EQ(actual.test_threads, expected.test_threads);
  EXPECT_EQ(actual.shuffle, expected.shuffle);
  EXPECT_EQ(actual.shuffle_seed, expected.shuffle_seed);
  // Compared inside EXPECT_TRUE, which does not print the two values, so the added text has to
  // name the field.
  EXPECT_TRUE(actual.time_options == expected.time_options) << "time options";
  EXPECT_EQ(actual.show_output, expected.show_output);
  EXPECT_EQ(actual.format, expected.format);
  EXPECT_EQ(actual.color, expected.color);
  EXPECT_EQ(actual.logfile, expected.logfile);
  EXPECT_EQ(actual.force_run_in_process, expected.force_run_in_process);
}

// Rows are grouped mostly in the order in which the parser is expected to look at things: reading,
// duplicates, help, then the numbered validation steps. Rows with two faults pin that order down.
// With --color bad and --test-threads 0 the message is the one about threads, since step 10 comes
// before step 11. A new check therefore needs rows that pair it with its neighbours as well as one
// of its own. The table is a local static, built on the first call and then shared by reference.
const std::vector<Case>& cases() {
  // clang-format off
  static const std::vector<Case> table = {
      // Defaults.
      opts("no arguments", {}, {}, [](RunOptions&) {}),

      // Reading: positional arguments, "--" and "-".
      opts("filters keep their order around options", {"b", "--exact", "a"}, {},
           [](RunOptions& o) { o.filters = {"b", "a"}; o.exact = true; }),
      opts("after -- everything is a filter", {"--", "--list", "-q"}, {},
           [](RunOptions& o) { o.filters = {"--list", "-q"}; }),
      opts("a lone - is a filter", {"-"}, {}, [](RunOptions& o) { o.filters = {"-"}; }),
      opts("an option value is the next argument whatever it is", {"--skip", "-q", "--skip", "--"}, {},
           [](RunOptions& o) { o.skip = {"-q", "--"}; }),
      opts("--skip repeats, in order", {"--skip", "b", "--skip=a"}, {},
           [](RunOptions& o) { o.skip = {"b", "a"}; }),
      opts("attached empty value", {"--logfile="}, {}, [](RunOptions& o) { o.logfile = ""; }),
      opts("attached value keeps later equals signs", {"--skip=a=b"}, {}, [](RunOptions& o) { o.skip = {"a=b"}; }),
      opts("--q is -q", {"--q"}, {}, [](RunOptions& o) { o.format = OutputFormat::terse; }),
      opts("-Z value attached in a group", {"-qZunstable-options", "--fail-fast"}, unstable_env,
           [](RunOptions& o) { o.format = OutputFormat::terse; o.fail_fast = true; }),
      opts("-Z value as the next argument after a group", {"-qZ", "unstable-options", "--fail-fast"}, unstable_env,
           [](RunOptions& o) { o.format = OutputFormat::terse; o.fail_fast = true; }),
      opts("--Z with an attached value", {"--Z=unstable-options", "--fail-fast"}, unstable_env,
           [](RunOptions& o) { o.fail_fast = true; }),

      // Reading errors: the leftmost faulty argument wins, before duplicates.
      error("unknown long option", {"--foo"}, {}, "Unrecognized option: 'foo'"),
      error("unknown long option with a value", {"--foo=bar"}, {}, "Unrecognized option: 'foo'"),
      error("unknown short option", {"-x"}, {}, "Unrecognized option: 'x'"),
      error("first unknown character of a group", {"-qxy"}, {}, "Unrecognized option: 'x'"),
      error("unknown character is a whole character, not a byte", {"-q\xC3\xA9"}, {}, "Unrecognized option: '\xC3\xA9'"),
      error("--= names the empty option", {"--=x"}, {}, "Unrecognized option: ''"),
      error("long names match exactly", {"--lis"}, {}, "Unrecognized option: 'lis'"),
      error("= in a group is no option", {"-q=1"}, {}, "Unrecognized option: '='"),
      error("value missing at the end", {"--test-threads"}, {}, "Argument to option 'test-threads' missing"),
      error("-Z value missing at the end", {"-qZ"}, {}, "Argument to option 'Z' missing"),
      error("flag with a value", {"--list=yes"}, {}, "Option 'list' does not take an argument"),
      error("flag with an empty value", {"--list="}, {}, "Option 'list' does not take an argument"),
      error("--q with a value names q", {"--q=1"}, {}, "Option 'q' does not take an argument"),
      error("leftmost fault wins (flag value first)", {"--list=yes", "--foo"}, {},
            "Option 'list' does not take an argument"),
      error("leftmost fault wins (unknown first)", {"--foo", "--list=yes"}, {}, "Unrecognized option: 'foo'"),
      error("reading fault before duplicates", {"-q", "-q", "--foo"}, {}, "Unrecognized option: 'foo'"),
      error("reading fault after duplicates", {"-q", "-q", "--test-threads"}, {},
            "Argument to option 'test-threads' missing"),

      // Duplicates: table order, long name, --nocapture last.
      error("-q twice", {"-q", "--quiet"}, {}, "Option 'quiet' given more than once"),
      error("-q twice in a group", {"-qq"}, {}, "Option 'quiet' given more than once"),
      error("-h with --help", {"-h", "--help"}, {}, "Option 'help' given more than once"),
      error("table order, not argument order", {"--exact", "--exact", "--list", "--list"}, {},
            "Option 'list' given more than once"),
      error("--nocapture comes last", {"--nocapture", "--nocapture", "--show-output", "--show-output"}, {},
            "Option 'show-output' given more than once"),
      error("--nocapture twice", {"--nocapture", "--nocapture"}, {}, "Option 'nocapture' given more than once"),
      error("-Z twice names Z", {"-Z", "a", "-Zb"}, {}, "Option 'Z' given more than once"),
      opts("--nocapture and --no-capture are different options", {"--nocapture", "--no-capture"}, {},
           [](RunOptions& o) { o.nocapture = true; }),

      // Help: nothing else is validated.
      help("-h", {"-h"}),
      help("--help", {"--help"}),
      help("--h", {"--h"}),
      help("help in a group", {"-qh"}),
      help("help ignores bad values", {"--color", "Always", "-h", "--test-threads", "0", "--format=xml"}),
      help("help ignores unstable options without -Z", {"--help", "--fail-fast", "-Z", "nonsense"}),
      error("help does not hide reading faults", {"-h", "--foo"}, {}, "Unrecognized option: 'foo'"),

      // 1: -Z.
      error("-Z without the bootstrap setting", {"-Z", "unstable-options"}, {}, z_refused),
      error("-Z with a non-UTF-8 bootstrap setting", {"-Z", "unstable-options"}, {{bootstrap, "\xFF"}}, z_refused),
      opts("-Z with an empty bootstrap setting", {"-Z", "unstable-options", "--fail-fast"}, {{bootstrap, ""}},
           [](RunOptions& o) { o.fail_fast = true; }),
      error("-Z with another value", {"-Z", "unstable"}, unstable_env, "Unrecognized option to `Z`"),
      error("-Z bootstrap check comes before its value", {"-Z", "unstable"}, {}, z_refused),
      error("-Z fault before unstable refusals", {"-Zx", "--fail-fast"}, unstable_env, "Unrecognized option to `Z`"),

      // 2: unstable flags, in validation order.
      error("--force-run-in-process refused", {"--force-run-in-process"}, {}, flag_refused("force-run-in-process")),
      error("--exclude-should-panic refused", {"--exclude-should-panic"}, {}, flag_refused("exclude-should-panic")),
      error("--fail-fast refused", {"--fail-fast"}, {}, flag_refused("fail-fast")),
      error("--report-time refused", {"--report-time"}, {}, flag_refused("report-time")),
      error("--ensure-time refused", {"--ensure-time"}, {}, flag_refused("ensure-time")),
      error("refusals follow validation order", {"--ensure-time", "--fail-fast", "--exclude-should-panic"}, {},
            flag_refused("exclude-should-panic")),
      error("bootstrap alone does not enable", {"--fail-fast"}, unstable_env, flag_refused("fail-fast")),
      opts("unstable flags with -Z", {"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast"},
           unstable_env, [](RunOptions& o) {
             // The three flags are accepted because the row has both halves: -Zunstable-options
             // among the arguments and the bootstrap setting in unstable_env. Dropping either one
             // would turn the expected outcome into an error.
             o.force_run_in_process = true;
             o.exclude_should_panic = true;
             o.fail_fast = true;
           }),

      // 3: time options.
      opts("--report-time", {"-Zunstable-options", "--report-time"}, unstable_env,
           [](RunOptions& o) { o.time_options = TimeOptions{}; }),
      opts("--ensure-time errors on excess", {"-Zunstable-options", "--ensure-time"}, unstable_env,
           [](RunOptions& o) { o.time_options = TimeOptions{}; o.time_options->error_on_excess = true; }),
      opts("both: --ensure-time decides", {"-Zunstable-options", "--report-time", "--ensure-time"}, unstable_env,
           [](RunOptions& o) { o.time_options = TimeOptions{}; o.time_options->error_on_excess = true; }),
      opts("threshold setting read", {"-Zunstable-options", "--report-time"},
           {{bootstrap, "1"}, {settings::integration_time, "200,400"}}, [](RunOptions& o) {
             // This assignment has to come first, because time_options must hold a value before
             // the next line reaches into it with ->.
             o.time_options = TimeOptions{};
             // The two numbers of "200,400" are milliseconds and keep their order. Only the
             // integration pair changes here; the other members are expected to keep what
             // TimeOptions{} gives them.
             o.time_options->integration = {std::chrono::milliseconds(200), std::chrono::milliseconds(400)};
           }),
      opts("threshold settings unread without time options", {}, {{settings::unit_time, "nonsense"}},
           [](RunOptions&) {}),
      stop("bad threshold stops before later errors", {"-Zunstable-options", "--report-time", "--color", "x"},
           {{bootstrap, "1"}, {settings::unit_time, "5"}},
           "Duration variable HOOKRUN_UNIT_TIME expected to have 2 numbers separated by comma, but got 5"),
      error("refusal comes before a bad threshold", {"--report-time"}, {{settings::unit_time, "5"}},
            flag_refused("report-time")),

      // 4: --shuffle and its setting.
      error("--shuffle refused", {"--shuffle"}, {}, flag_refused("shuffle")),
      opts("--shuffle with -Z", {"-Zunstable-options", "--shuffle"}, unstable_env,
           [](RunOptions& o) { o.shuffle = true; }),
      opts("shuffle setting with -Z", {"-Zunstable-options"}, {{bootstrap, "1"}, {settings::shuffle, "1"}},
           [](RunOptions& o) { o.shuffle = true; }),
      opts("empty shuffle setting is on", {"-Zunstable-options"}, {{bootstrap, "1"}, {settings::shuffle, ""}},
           [](RunOptions& o) { o.shuffle = true; }),
      opts("shuffle setting 0 is off", {"-Zunstable-options"}, {{bootstrap, "1"}, {settings::shuffle, "0"}},
           [](RunOptions&) {}),
      opts("non-UTF-8 shuffle setting is absent", {"-Zunstable-options"},
           {{bootstrap, "1"}, {settings::shuffle, "\xFF"}}, [](RunOptions&) {}),
      opts("shuffle setting unread without -Z", {}, {{settings::shuffle, "1"}}, [](RunOptions&) {}),

      // 5: --shuffle-seed and its setting.
      error("--shuffle-seed refused", {"--shuffle-seed", "1"}, {},
            "The \"shuffle-seed\" option" + refused_tail),
      error("--shuffle refusal comes first", {"--shuffle-seed", "1", "--shuffle"}, {}, flag_refused("shuffle")),
      opts("--shuffle-seed", {"-Zunstable-options", "--shuffle-seed", "42"}, unstable_env,
           [](RunOptions& o) { o.shuffle_seed = 42; }),
      opts("--shuffle-seed with +", {"-Zunstable-options", "--shuffle-seed=+7"}, unstable_env,
           [](RunOptions& o) { o.shuffle_seed = 7; }),
      opts("--shuffle-seed at the top of its range", {"-Zunstable-options", "--shuffle-seed", "18446744073709551615"},
           unstable_env, [](RunOptions& o) { o.shuffle_seed = 18446744073709551615u; }),
      error("--shuffle-seed past its range", {"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
            unstable_env, "argument for --shuffle-seed must be a number (error: number too large to fit in target type)"),
      error("--shuffle-seed empty", {"-Zunstable-options", "--shuffle-seed="}, unstable_env,
            "argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"),
      error("--shuffle-seed negative", {"-Zunstable-options", "--shuffle-seed", "-1"}, unstable_env,
            "argument for --shuffle-seed must be a number (error: invalid digit found in string)"),
      opts("seed setting with -Z", {"-Zunstable-options"}, {{bootstrap, "1"}, {settings::shuffle_seed, "+9"}},
           [](RunOptions& o) { o.shuffle_seed = 9; }),
      opts("--shuffle-seed wins over the setting", {"-Zunstable-options", "--shuffle-seed", "3"},
           {{bootstrap, "1"}, {settings::shuffle_seed, "nonsense"}}, [](RunOptions& o) { o.shuffle_seed = 3; }),
      opts("seed setting unread without -Z", {}, {{settings::shuffle_seed, "nonsense"}}, [](RunOptions&) {}),
      opts("non-UTF-8 seed setting is absent", {"-Zunstable-options"},
           {{bootstrap, "1"}, {settings::shuffle_seed, "1\xFF"}}, [](RunOptions&) {}),
      stop("bad seed setting stops the runner", {"-Zunstable-options", "--color", "x"},
           {{bootstrap, "1"}, {settings::shuffle_seed, "abc"}},
           "HOOKRUN_SHUFFLE_SEED is `abc`, should be a number."),
      stop("empty seed setting stops the runner", {"-Zunstable-options"},
           {{bootstrap, "1"}, {settings::shuffle_seed, ""}}, "HOOKRUN_SHUFFLE_SEED is ``, should be a number."),

      // 6-8: plain flags, benchmarks, ignored tests.
      opts("plain flags", {"--list", "--exact", "--show-output", "--logfile", "run.log", "--no-capture"}, {},
           [](RunOptions& o) {
             o.list = true;
             o.exact = true;
             o.show_output = true;
             // --logfile takes the next argument as its value, so run.log is not expected among
             // the filters.
             o.logfile = "run.log";
             o.nocapture = true;
           }),
      opts("--bench alone", {"--bench"}, {}, [](RunOptions& o) { o.bench_benchmarks = true; o.run_tests = false; }),
      opts("--bench with --test", {"--test", "--bench"}, {}, [](RunOptions& o) { o.bench_benchmarks = true; }),
      opts("--test alone", {"--test"}, {}, [](RunOptions&) {}),
      opts("--ignored", {"--ignored"}, {}, [](RunOptions& o) { o.run_ignored = RunIgnored::only; }),
      opts("--include-ignored", {"--include-ignored"}, {}, [](RunOptions& o) { o.run_ignored = RunIgnored::yes; }),
      error("--ignored with --include-ignored", {"--ignored", "--include-ignored"}, {},
            "the options --include-ignored and --ignored are mutually exclusive"),
      error("--include-ignored with --ignored, before thread count", {"--test-threads", "0", "--include-ignored", "--ignored"},
            {}, "the options --include-ignored and --ignored are mutually exclusive"),
      error("seed fault comes before ignored conflict", {"-Zunstable-options", "--ignored", "--include-ignored", "--shuffle-seed=x"},
            unstable_env, "argument for --shuffle-seed must be a number (error: invalid digit found in string)"),

      // 9: no capture.
      opts("--nocapture", {"--nocapture"}, {}, [](RunOptions& o) { o.nocapture = true; }),
      opts("no-capture setting", {}, {{settings::nocapture, "1"}}, [](RunOptions& o) { o.nocapture = true; }),
      opts("empty no-capture setting is on", {}, {{settings::nocapture, ""}}, [](RunOptions& o) { o.nocapture = true; }),
      opts("no-capture setting 0 is off", {}, {{settings::nocapture, "0"}}, [](RunOptions&) {}),
      opts("non-UTF-8 no-capture setting is absent", {}, {{settings::nocapture, "\xC3"}}, [](RunOptions&) {}),
      opts("--no-capture wins over setting 0", {"--no-capture"}, {{settings::nocapture, "0"}},
           [](RunOptions& o) { o.nocapture = true; }),

      // 10: thread count.
      opts("thread count", {"--test-threads", "4"}, {}, [](RunOptions& o) { o.test_threads = 4; }),
      opts("thread count with +", {"--test-threads=+4"}, {}, [](RunOptions& o) { o.test_threads = 4; }),
      error("thread count 0", {"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"),
      error("thread count +0", {"--test-threads", "+0"}, {}, "argument for --test-threads must not be 0"),
      error("thread count -1", {"--test-threads", "-1"}, {},
            "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
      error("thread count lone +", {"--test-threads", "+"}, {},
            "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
      error("thread count with a blank", {"--test-threads", " 4"}, {},
            "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
      error("thread count empty", {"--test-threads="}, {},
            "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"),
      error("thread count too large", {"--test-threads", "18446744073709551616"}, {},
            "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"),
      error("thread count swallows --list", {"--test-threads", "--list"}, {},
            "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
      error("thread count before colour", {"--color", "bad", "--test-threads", "0"}, {},
            "argument for --test-threads must not be 0"),

      // 11: colour.
      opts("colour never", {"--color=never"}, {}, [](RunOptions& o) { o.color = ColorConfig::never; }),
      opts("colour always", {"--color", "always"}, {}, [](RunOptions& o) { o.color = ColorConfig::always; }),
      opts("colour auto", {"--color", "auto"}, {}, [](RunOptions&) {}),
      error("colour is case-sensitive", {"--color", "Always"}, {},
            "argument for --color must be auto, always, or never (was Always)"),
      error("colour before format", {"--format", "xml", "--color="}, {},
            "argument for --color must be auto, always, or never (was )"),

      // 12: format.
      opts("-q alone is terse", {"-q"}, {}, [](RunOptions& o) { o.format = OutputFormat::terse; }),
      opts("explicit format wins over -q", {"-q", "--format", "pretty"}, {}, [](RunOptions&) {}),
      opts("--format terse", {"--format=terse"}, {}, [](RunOptions& o) { o.format = OutputFormat::terse; }),
      opts("--format json with -Z", {"-Zunstable-options", "--format", "json"}, unstable_env,
           [](RunOptions& o) { o.format = OutputFormat::json; }),
      opts("--format junit with -Z", {"-q", "-Zunstable-options", "--format", "junit"}, unstable_env,
           [](RunOptions& o) { o.format = OutputFormat::junit; }),
      error("--format json without -Z", {"--format", "json"}, {},
            "The \"json\" format" + refused_tail),
      error("--format junit without -Z, -q given", {"-q", "--format=junit"}, unstable_env,
            "The \"junit\" format" + refused_tail),
      error("bad format", {"--format", "xml"}, {},
            "argument for --format must be pretty, terse, json or junit (was xml)"),
      error("format is case-sensitive", {"--format", "JSON"}, {},
            "argument for --format must be pretty, terse, json or junit (was JSON)"),

      // Arguments that are not valid UTF-8 stop the runner before reading.
      stop("non-UTF-8 argument", {"--foo", "a\xFF\"\\b"}, {},
           "an operation that must succeed returned an error: \"a\\xFF\\\"\\\\b\""),
      stop("non-UTF-8 argument keeps valid characters", {"\xC3\xA9\xE2\x82\n"}, {},
           "an operation that must succeed returned an error: \"\xC3\xA9\\xE2\\x82\\x0A\""),
  };
  // clang-format on
  return table;
}

// Turns the number of an outcome into words, so that a mismatch prints as "option error" against
// "runner stop" and not as 2 against 3. The index is used unchecked and must lie from 0 to 3, so a
// further alternative in ParseResult needs a further name here.
std::string kind_name(std::size_t index) {
  static const char* names[] = {"options", "help", "option error", "runner stop"};
  return names[index];
}

// Runs the rows through parse_args and checks first which kind of answer came back, then its
// content. The argument list, the environment function and the expected options are built afresh
// for each row, so one row cannot affect the next through them.
TEST(ParseArgs, Table) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // The first argument is the program's name, which is not read as an option or a filter;
    // without it the row's own first argument would be taken for the name. The help check below
    // relies on the same name.
    std::vector<std::string> args = {"hook_chain"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ParseResult result = parse_args(args, env_of(c.env));
    // An assertion that ends the test, because std::get on the wrong alternative would throw
    // std::bad_variant_access below. Rows after one of the wrong kind are therefore not run, while
    // a wrong message or option is only recorded and the loop goes on.
    ASSERT_EQ(kind_name(result.index()), kind_name(static_cast<std::size_t>(c.kind)));
    switch (c.kind) {
      case Kind::options: {
        RunOptions expected;
        c.expect(expected);
        expect_same_options(std::get<RunOptions>(result), expected);
        break;
      }
      case Kind::help: EXPECT_EQ(std::get<HelpText>(result).text, help_text("hook_chain")); break;
      case Kind::error: EXPECT_EQ(std::get<OptionError>(result).message, c.message); break;
      case Kind::stop: EXPECT_EQ(std::get<RunnerStop>(result).message, c.message); break;
    }
  }
}

// From a UTF-16 command line an unpaired surrogate arrives in its three-byte
// form and is shown as the unit; the same bytes from argv are shown as bytes.
TEST(ParseArgs, RawFormFollowsTheArgumentUnits) {
  using platform::ArgUnits;
  struct Row {
    const char* what;
    // A surrogate in three-byte form spreads its 16 bits as 4, 6 and 6: ED gives D, A0 gives 20
    // hex and 80 gives 0, so the unit is D000 + 20 * 40 = D800, all in hex. In the same way ED BF
    // BF is DFFF and ED B0 80 is DC00.
    std::string arg;
    ArgUnits units;
    // The quoted form, with its outer quotes. A quote and a backslash get a backslash in front, a
    // line feed becomes \x0A, and a valid character such as the two bytes C3 A9 stays as it is.
    std::string raw;
  };
  // clang-format off
  const Row rows[] = {
      {"lone high surrogate", "\xED\xA0\x80", ArgUnits::utf16, "\"\\uD800\""},
      {"lone low surrogate between characters", "a\xED\xBF\xBF\xC3\xA9", ArgUnits::utf16,
       "\"a\\uDFFF\xC3\xA9\""},
      {"escapes kept around a surrogate", "\"\n\xED\xB0\x80\\", ArgUnits::utf16,
       "\"\\\"\\x0A\\uDC00\\\\\""},
      {"the same bytes from argv", "\xED\xA0\x80", ArgUnits::bytes, "\"\\xED\\xA0\\x80\""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // --list is a valid option, so the stop can come only from row.arg. The units go in as a third
    // argument, which the Table test leaves out.
    const ParseResult result = parse_args({"hook_chain", "--list", row.arg}, env_of({}), row.units);
    ASSERT_TRUE(std::holds_alternative<RunnerStop>(result));
    EXPECT_EQ(std::get<RunnerStop>(result).message,
              "an operation that must succeed returned an error: " + row.raw);
  }
}

// Checks that the name appears in the usage line just as it was given, with its directories and
// its .exe, and that an empty argument list is accepted.
TEST(ParseArgs, ProgramNameOfTheUsageLine) {
  const auto named = parse_args({"C:\\bin\\suite.exe", "-h"}, env_of({}));
  // 50 characters take in the usage line, which has 46, its two line feeds and the first two
  // letters of what follows. That also shows the blank line after the usage.
  EXPECT_EQ(std::get<HelpText>(named).text.substr(0, 50),
            "Usage: C:\\bin\\suite.exe [OPTIONS] [FILTERS...]\n\nOp");
  // Without any argument the name is "..."; the defaults still hold.
  EXPECT_TRUE(std::holds_alternative<RunOptions>(parse_args({}, env_of({}))));
  // An empty argument list cannot ask for help, so the usage line with this name is checked by
  // calling help_text directly. The 35 characters are a usage line of 33 and two line feeds.
  EXPECT_EQ(help_text("...").substr(0, 35), "Usage: ... [OPTIONS] [FILTERS...]\n\n");
}

// Pins the help text to a file, so a change of wording has to be made in both places.
// HOOK_CHAIN_CLI_EXPECTED_HELP has to be defined as the path of that file when the test is
// compiled.
TEST(HelpText, MatchesTheHandWrittenFile) {
  const auto expected = platform::read_file(HOOK_CHAIN_CLI_EXPECTED_HELP);
  // Stops here if the file cannot be read, since value() below needs a result; the path is printed
  // to show which file was tried.
  ASSERT_TRUE(expected) << HOOK_CHAIN_CLI_EXPECTED_HELP;
  EXPECT_EQ(help_text("hook_chain"), expected.value());
}

}  // namespace
}  // namespace runner
