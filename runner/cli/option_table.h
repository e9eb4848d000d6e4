// The runner's options in help order, with the hidden --nocapture last.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace runner::cli {

enum class Opt {
  include_ignored,
  ignored,
  force_run_in_process,
  exclude_should_panic,
  test,
  bench,
  list,
  fail_fast,
  help,
  logfile,
  no_capture,
  test_threads,
  skip,
  quiet,
  exact,
  color,
  format,
  show_output,
  unstable,
  report_time,
  ensure_time,
  shuffle,
  shuffle_seed,
  nocapture,
};

// The number of options: nocapture is the last.
inline constexpr std::size_t option_count = static_cast<std::size_t>(Opt::nocapture) + 1;

struct OptionSpec {
  Opt id;
  std::string_view short_name;  // empty when none
  std::string_view long_name;   // empty when none
  std::string_view hint;        // argument name; empty for a flag
  std::string help;
  bool hidden = false;

  bool takes_arg() const { return !hint.empty(); }
  // The name used in messages about the option as a whole.
  std::string_view display_name() const { return long_name.empty() ? short_name : long_name; }
};

// Indexed by Opt.
std::span<const OptionSpec> option_table();
inline const OptionSpec& option_spec(Opt id) {
  return option_table()[static_cast<std::size_t>(id)];
}

}  // namespace runner::cli
