// Reading the command line, then validating it in a fixed order so that the
// same faulty command always reports the same first error.
#include "runner/cli/parse.h"

#include <array>
#include <cstdint>

#include "runner/cli/number.h"
#include "runner/cli/option_table.h"
#include "runner/cli/raw_form.h"
#include "runner/core/failure.h"
#include "runner/core/settings.h"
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

// Byte length of the UTF-8 character starting at text[i] (text is valid).
std::size_t char_len(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t len = 1;
  if (lead >= 0xF0) len = 4;
  else if (lead >= 0xE0) len = 3;
  else if (lead >= 0xC0) len = 2;
  return std::min(len, text.size() - i);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += char_len(text, i)) ++n;
  return n;
}

std::string unrecognized(std::string_view name) { return "Unrecognized option: '" + std::string(name) + "'"; }
std::string missing(std::string_view name) { return "Argument to option '" + std::string(name) + "' missing"; }

// Reads the arguments after the program's name; an error message for the
// leftmost faulty argument, or for the first option given twice.
std::optional<std::string> read_args(const std::vector<std::string>& args, Given& given) {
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
      const OptionSpec* spec =
          find_option(char_count(name) == 1 ? &OptionSpec::short_name : &OptionSpec::long_name, name);
      if (spec == nullptr) return unrecognized(name);
      if (!spec->takes_arg()) {
        if (attached) return "Option '" + std::string(name) + "' does not take an argument";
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
      const std::size_t len = char_len(group, j);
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
      return "Option '" + std::string(spec.display_name()) + "' given more than once";
    }
  }
  return std::nullopt;
}

std::string channel() { return settings::unstable_channel; }

// The refusal of an unstable flag, option or format without -Z unstable-options.
std::string refused(std::string_view name, std::string_view what) {
  return "The \"" + std::string(name) + "\" " + std::string(what) + " is only accepted on the " + channel() +
         " compiler with -Z unstable-options";
}

std::string flag_refused(Opt id) { return refused(cli::option_spec(id).long_name, "flag"); }

std::string stop_message_for_argument(const std::string& arg, platform::ArgUnits units) {
  return generic_failure(cli::raw_form(arg, units));
}

// Validation, in the fixed order; the first failure wins.
ParseResult validate(const Given& given, const EnvFn& env) {
  RunOptions opts;

  bool unstable = false;
  if (const std::string* z = given.value(Opt::unstable)) {
    if (!read_setting(env, settings::bootstrap)) {
      return OptionError{"the option `Z` is only accepted on the " + channel() + " compiler"};
    }
    if (*z != "unstable-options") return OptionError{"Unrecognized option to `Z`"};
    unstable = true;
  }

  if (!unstable) {
    for (Opt id : {Opt::force_run_in_process, Opt::exclude_should_panic, Opt::fail_fast, Opt::report_time,
                   Opt::ensure_time}) {
      if (given.has(id)) return OptionError{flag_refused(id)};
    }
  }
  opts.force_run_in_process = given.has(Opt::force_run_in_process);
  opts.exclude_should_panic = given.has(Opt::exclude_should_panic);
  opts.fail_fast = given.has(Opt::fail_fast);

  if (given.has(Opt::report_time) || given.has(Opt::ensure_time)) {
    auto built = build_time_options(given.has(Opt::ensure_time), env);
    if (auto* stop = std::get_if<RunnerStop>(&built)) return std::move(*stop);
    opts.time_options = std::get<TimeOptions>(built);
  }

  if (given.has(Opt::shuffle)) {
    if (!unstable) return OptionError{flag_refused(Opt::shuffle)};
    opts.shuffle = true;
  } else if (unstable) {
    opts.shuffle = setting_on(env, settings::shuffle);
  }

  if (const std::string* seed = given.value(Opt::shuffle_seed)) {
    if (!unstable) {
      return OptionError{refused(cli::option_spec(Opt::shuffle_seed).long_name, "option")};
    }
    const auto parsed = cli::parse_u64(*seed);
    if (const auto* reason = std::get_if<std::string>(&parsed)) {
      return OptionError{"argument for --shuffle-seed must be a number (error: " + *reason + ")"};
    }
    opts.shuffle_seed = std::get<std::uint64_t>(parsed);
  } else if (unstable) {
    if (const auto value = read_setting(env, settings::shuffle_seed)) {
      const auto parsed = cli::parse_u64(*value);
      if (!std::holds_alternative<std::uint64_t>(parsed)) {
        return RunnerStop{std::string(settings::shuffle_seed) + " is `" + *value + "`, should be a number."};
      }
      opts.shuffle_seed = std::get<std::uint64_t>(parsed);
    }
  }

  opts.exact = given.has(Opt::exact);
  opts.list = given.has(Opt::list);
  opts.skip = given.values[static_cast<std::size_t>(Opt::skip)];
  opts.bench_benchmarks = given.has(Opt::bench);
  opts.run_tests = !given.has(Opt::bench) || given.has(Opt::test);
  if (const std::string* path = given.value(Opt::logfile)) opts.logfile = *path;

  if (given.has(Opt::include_ignored) && given.has(Opt::ignored)) {
    return OptionError{"the options --include-ignored and --ignored are mutually exclusive"};
  }
  opts.run_ignored = given.has(Opt::include_ignored) ? RunIgnored::yes
                     : given.has(Opt::ignored)       ? RunIgnored::only
                                                     : RunIgnored::no;

  opts.filters = given.positional;

  if (given.has(Opt::no_capture) || given.has(Opt::nocapture)) {
    opts.nocapture = true;
  } else {
    opts.nocapture = setting_on(env, settings::nocapture);
  }

  if (const std::string* threads = given.value(Opt::test_threads)) {
    const auto parsed = cli::parse_u64(*threads);
    if (const auto* reason = std::get_if<std::string>(&parsed)) {
      return OptionError{"argument for --test-threads must be a number > 0 (error: " + *reason + ")"};
    }
    const std::uint64_t n = std::get<std::uint64_t>(parsed);
    if (n == 0) return OptionError{"argument for --test-threads must not be 0"};
    opts.test_threads = static_cast<std::size_t>(n);
  }

  if (const std::string* color = given.value(Opt::color)) {
    if (*color == "auto") opts.color = ColorConfig::auto_color;
    else if (*color == "always") opts.color = ColorConfig::always;
    else if (*color == "never") opts.color = ColorConfig::never;
    else return OptionError{"argument for --color must be auto, always, or never (was " + *color + ")"};
  }

  if (const std::string* format = given.value(Opt::format)) {
    if (*format == "pretty") {
      opts.format = OutputFormat::pretty;
    } else if (*format == "terse") {
      opts.format = OutputFormat::terse;
    } else if (*format == "json" || *format == "junit") {
      if (!unstable) {
        return OptionError{refused(*format, "format")};
      }
      opts.format = *format == "json" ? OutputFormat::json : OutputFormat::junit;
    } else {
      return OptionError{"argument for --format must be pretty, terse, json or junit (was " + *format + ")"};
    }
  } else if (given.has(Opt::quiet)) {
    opts.format = OutputFormat::terse;
  }

  opts.show_output = given.has(Opt::show_output);
  return opts;
}

}  // namespace

ParseResult parse_args(const std::vector<std::string>& args, const EnvFn& env, platform::ArgUnits units) {
  // Every argument is checked before any is read, as the whole command line
  // is converted at once where it comes from the system.
  for (const std::string& arg : args) {
    if (!is_valid_utf8(arg)) return RunnerStop{stop_message_for_argument(arg, units)};
  }
  Given given;
  if (auto error = read_args(args, given)) return OptionError{std::move(*error)};
  if (given.has(Opt::help)) return HelpText{help_text(args.empty() ? "..." : args.front())};
  return validate(given, env);
}

}  // namespace runner
