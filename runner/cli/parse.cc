// Reading the command line, then validating it in a fixed order so that the
// same faulty command always reports the same first error.
#include "runner/cli/parse.h"

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "runner/cli/option_table.h"
#include "runner/cli/raw_form.h"
#include "runner/core/number.h"
#include "runner/core/settings.h"
#include "runner/core/stops.h"
#include "runner/core/utf8.h"

namespace runner {
namespace {

using cli::Opt;
using cli::OptionSpec;

// What the reading pass collected: every occurrence of every option.
struct Given {
  std::array<std::vector<std::string>, cli::option_count> values;
  std::vector<std::string> positional;

  bool has(Opt id) const { return !values[static_cast<std::size_t>(id)].empty(); }
  const std::string* value(Opt id) const {
    const auto& v = values[static_cast<std::size_t>(id)];
    return v.empty() ? nullptr : &v.front();
  }
};

// The option whose short or long name (`field`) is `name`; an empty name
// matches none.
const OptionSpec* find_option(std::string_view OptionSpec::*field, std::string_view name) {
  for (const OptionSpec& spec : cli::option_table()) {
    if (!(spec.*field).empty() && spec.*field == name) return &spec;
  }
  return nullptr;
}

OptionError unrecognized(std::string_view name) {
  return {"Unrecognized option: '" + std::string(name) + "'"};
}
OptionError missing(std::string_view name) {
  return {"Argument to option '" + std::string(name) + "' missing"};
}

// Reads the arguments after the program's name; the error for the leftmost
// faulty argument, or for the first option given twice.
Result<void, OptionError> read_args(const std::vector<std::string>& args, Given& given) {
  auto record = [&](const OptionSpec& spec, std::string value) {
    given.values[static_cast<std::size_t>(spec.id)].push_back(std::move(value));
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      for (++i; i < args.size(); ++i) given.positional.push_back(args[i]);
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      given.positional.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      const std::string_view body = std::string_view(arg).substr(2);
      const std::size_t eq = body.find('=');
      const std::string_view name = body.substr(0, eq);
      std::optional<std::string> attached;
      if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));
      // A one-character name is a short option: --q is -q.
      const OptionSpec* spec = find_option(
          utf8_char_count(name) == 1 ? &OptionSpec::short_name : &OptionSpec::long_name, name);
      if (spec == nullptr) return unrecognized(name);
      if (!spec->takes_arg()) {
        if (attached)
          return OptionError{"Option '" + std::string(name) + "' does not take an argument"};
        record(*spec, "");
      } else if (attached) {
        record(*spec, std::move(*attached));
      } else if (i + 1 < args.size()) {
        record(*spec, args[++i]);
      } else {
        return missing(name);
      }
      continue;
    }
    // A group of short options, one character at a time.
    const std::string_view group = std::string_view(arg).substr(1);
    for (std::size_t j = 0; j < group.size();) {
      const std::size_t len = next_utf8_char(group.substr(j)).size;
      const std::string_view name = group.substr(j, len);
      j += len;
      const OptionSpec* spec = find_option(&OptionSpec::short_name, name);
      if (spec == nullptr) return unrecognized(name);
      if (!spec->takes_arg()) {
        record(*spec, "");
        continue;
      }
      if (j < group.size()) {
        record(*spec, std::string(group.substr(j)));
      } else if (i + 1 < args.size()) {
        record(*spec, args[++i]);
      } else {
        return missing(name);
      }
      break;
    }
  }
  for (const OptionSpec& spec : cli::option_table()) {
    if (spec.id == Opt::skip) continue;
    if (given.values[static_cast<std::size_t>(spec.id)].size() > 1) {
      return OptionError{"Option '" + std::string(spec.display_name()) + "' given more than once"};
    }
  }
  return {};
}

// The refusal of an unstable flag, option or format without -Z unstable-options.
std::string refused(std::string_view name, std::string_view what) {
  return "The \"" + std::string(name) + "\" " + std::string(what) + " is only accepted on the " +
         settings::unstable_channel + " compiler with -Z unstable-options";
}

std::string flag_refused(Opt id) { return refused(cli::option_spec(id).long_name, "flag"); }

// What validation works on: what was given, the settings, and the run
// options built so far. The first step sets `unstable`; later steps read it.
struct Validation {
  const Given& given;
  const EnvFn& env;
  bool unstable = false;
  RunOptions opts;
};

// A failed check: the answer parse_args gives instead of run options.
using Refusal = std::variant<OptionError, RunnerStop>;
// One check, filling in its part of the run options.
using Step = Result<void, Refusal> (*)(Validation&);

Result<void, Refusal> check_unstable(Validation& v) {
  const std::string* z = v.given.value(Opt::unstable);
  if (z == nullptr) return {};
  if (!read_setting(v.env, settings::bootstrap)) {
    return OptionError{std::string("the option `Z` is only accepted on the ") +
                       settings::unstable_channel + " compiler"};
  }
  if (*z != "unstable-options") return OptionError{"Unrecognized option to `Z`"};
  v.unstable = true;
  return {};
}

Result<void, Refusal> check_unstable_flags(Validation& v) {
  if (!v.unstable) {
    for (Opt id : {Opt::force_run_in_process, Opt::exclude_should_panic, Opt::fail_fast,
                   Opt::report_time, Opt::ensure_time}) {
      if (v.given.has(id)) return OptionError{flag_refused(id)};
    }
  }
  v.opts.force_run_in_process = v.given.has(Opt::force_run_in_process);
  v.opts.exclude_should_panic = v.given.has(Opt::exclude_should_panic);
  v.opts.fail_fast = v.given.has(Opt::fail_fast);
  return {};
}

Result<void, Refusal> check_time_options(Validation& v) {
  if (!v.given.has(Opt::report_time) && !v.given.has(Opt::ensure_time)) return {};
  auto built = build_time_options(v.given.has(Opt::ensure_time), v.env);
  if (!built) return Refusal{std::move(built).error()};
  v.opts.time_options = std::move(built).value();
  return {};
}

Result<void, Refusal> check_shuffle(Validation& v) {
  if (v.given.has(Opt::shuffle)) {
    if (!v.unstable) return OptionError{flag_refused(Opt::shuffle)};
    v.opts.shuffle = true;
  } else if (v.unstable) {
    v.opts.shuffle = setting_on(v.env, settings::shuffle);
  }
  return {};
}

Result<void, Refusal> check_shuffle_seed(Validation& v) {
  if (const std::string* seed = v.given.value(Opt::shuffle_seed)) {
    if (!v.unstable) {
      return OptionError{refused(cli::option_spec(Opt::shuffle_seed).long_name, "option")};
    }
    const auto parsed = parse_u64(*seed);
    if (!parsed) {
      return OptionError{
          "argument for --shuffle-seed must be a number (error: " + parsed.error().message + ")"};
    }
    v.opts.shuffle_seed = parsed.value();
  } else if (v.unstable) {
    if (const auto value = read_setting(v.env, settings::shuffle_seed)) {
      const auto parsed = parse_u64(*value);
      if (!parsed) {
        return RunnerStop{std::string(settings::shuffle_seed) + " is `" + *value +
                          "`, should be a number."};
      }
      v.opts.shuffle_seed = parsed.value();
    }
  }
  return {};
}

// The options that cannot be refused.
Result<void, Refusal> take_plain_options(Validation& v) {
  const Given& given = v.given;
  RunOptions& opts = v.opts;
  opts.exact = given.has(Opt::exact);
  opts.list = given.has(Opt::list);
  opts.skip = given.values[static_cast<std::size_t>(Opt::skip)];
  opts.bench_benchmarks = given.has(Opt::bench);
  opts.run_tests = !given.has(Opt::bench) || given.has(Opt::test);
  if (const std::string* path = given.value(Opt::logfile)) opts.logfile = *path;
  opts.filters = given.positional;
  opts.nocapture = given.has(Opt::no_capture) || given.has(Opt::nocapture) ||
                   setting_on(v.env, settings::nocapture);
  opts.show_output = given.has(Opt::show_output);
  return {};
}

Result<void, Refusal> check_ignored(Validation& v) {
  const bool include = v.given.has(Opt::include_ignored);
  const bool only = v.given.has(Opt::ignored);
  if (include && only) {
    return OptionError{"the options --include-ignored and --ignored are mutually exclusive"};
  }
  v.opts.run_ignored = include ? RunIgnored::yes : only ? RunIgnored::only : RunIgnored::no;
  return {};
}

Result<void, Refusal> check_test_threads(Validation& v) {
  const std::string* threads = v.given.value(Opt::test_threads);
  if (threads == nullptr) return {};
  const auto parsed = parse_u64(*threads);
  if (!parsed) {
    return OptionError{
        "argument for --test-threads must be a number > 0 (error: " + parsed.error().message + ")"};
  }
  const std::uint64_t n = parsed.value();
  if (n == 0) return OptionError{"argument for --test-threads must not be 0"};
  v.opts.test_threads = static_cast<std::size_t>(n);
  return {};
}

Result<void, Refusal> check_color(Validation& v) {
  const std::string* color = v.given.value(Opt::color);
  if (color == nullptr) return {};
  if (*color == "auto") v.opts.color = ColorConfig::auto_color;
  else if (*color == "always") v.opts.color = ColorConfig::always;
  else if (*color == "never") v.opts.color = ColorConfig::never;
  else
    return OptionError{"argument for --color must be auto, always, or never (was " + *color + ")"};
  return {};
}

Result<void, Refusal> check_format(Validation& v) {
  const std::string* format = v.given.value(Opt::format);
  if (format == nullptr) {
    if (v.given.has(Opt::quiet)) v.opts.format = OutputFormat::terse;
    return {};
  }
  if (*format == "pretty") {
    v.opts.format = OutputFormat::pretty;
  } else if (*format == "terse") {
    v.opts.format = OutputFormat::terse;
  } else if (*format == "json" || *format == "junit") {
    if (!v.unstable) return OptionError{refused(*format, "format")};
    v.opts.format = *format == "json" ? OutputFormat::json : OutputFormat::junit;
  } else {
    return OptionError{"argument for --format must be pretty, terse, json or junit (was " +
                       *format + ")"};
  }
  return {};
}

// The checks in the order they run; the first refusal wins, so a command
// line with several faults always reports the same one. -Z comes first as
// the later checks depend on it.
constexpr Step validation_steps[] = {
    check_unstable,     check_unstable_flags, check_time_options, check_shuffle, check_shuffle_seed,
    take_plain_options, check_ignored,        check_test_threads, check_color,   check_format,
};

ParseResult validate(const Given& given, const EnvFn& env) {
  Validation v{given, env, false, RunOptions{}};
  for (Step step : validation_steps) {
    if (auto checked = step(v); !checked) {
      return std::visit([](auto& r) -> ParseResult { return std::move(r); }, checked.error());
    }
  }
  return std::move(v.opts);
}

}  // namespace

ParseResult parse_args(const std::vector<std::string>& args, const EnvFn& env,
                       platform::ArgUnits units) {
  // Every argument is checked before any is read, as the whole command line
  // is converted at once where it comes from the system.
  for (const std::string& arg : args) {
    if (!is_valid_utf8(arg)) return RunnerStop{generic_failure(cli::raw_form(arg, units))};
  }
  Given given;
  if (auto read = read_args(args, given); !read) return std::move(read).error();
  if (given.has(Opt::help)) return HelpText{help_text(args.empty() ? "..." : args.front())};
  return validate(given, env);
}

}  // namespace runner
