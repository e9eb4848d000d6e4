/*
 * Writes the run for people to read, one line per test. A test's line is made of a prefix, an
 * outcome word, an optional time and a line feed. With one thread test_start writes the prefix and
 * test_result completes the line; with several, test_result writes all of it, so that lines of
 * other tests cannot land in between. Listing lines, the run header, notices and the closing
 * sections come from shared helpers.
 */
#include "runner/reports/pretty.h"

#include <algorithm>
#include <string>

#include "runner/reports/progress_lines.h"
#include "runner/reports/results_section.h"
#include "runner/reports/seconds.h"
#include "runner/reports/write_piece.h"

namespace runner {

namespace {

// A benchmark shows its median sample, without the spread.
std::string bench_text(const TestOutcome& outcome) {
  // A copy, because nth_element reorders its range and the outcome is const.
  std::vector<Duration> samples = outcome.bench_samples;
  if (samples.empty()) return "bench";
  // With an even count this is the upper of the two middle samples: 30, 10, 20, 40 has index 2 and
  // gives 30. The check above keeps mid off the end.
  auto mid = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), mid, samples.end());
  return "bench: " + std::to_string(mid->count()) + " ns/iter";
}

}  // namespace

PrettyReport::PrettyReport(std::unique_ptr<TermWriter> out, bool colour,
                           std::optional<TimeOptions> time_options, bool multithreaded,
                           bool show_output)
    : out_(std::move(out)),
      colour_(colour),
      time_options_(time_options),
      multithreaded_(multithreaded),
      show_output_(show_output) {}

Status PrettyReport::test_discovered(const TestDescriptor& desc, std::string_view kind_word) {
  return write_listing_line(*out_, desc, kind_word);
}

Status PrettyReport::discovery_finish(const ListCounts& counts) {
  // The blank line sets the counts off from the listing, so an empty listing goes without it.
  if (counts.tests + counts.benchmarks > 0) {
    if (Status s = write_piece(*out_, "\n"); !s) return s;
  }
  return write_piece(*out_, count_phrase(counts.tests, "test", "tests") + ", " +
                                count_phrase(counts.benchmarks, "benchmark", "benchmarks") + "\n");
}

Status PrettyReport::run_start(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  return write_run_header(*out_, test_count, shuffle_seed);
}

Status PrettyReport::write_prefix(const TestDescriptor& desc) {
  return write_piece(*out_, std::string("test ") + desc.name + " ... ");
}

Status PrettyReport::test_start(const TestDescriptor& desc) {
  // With one thread the prefix stands while the test runs.
  if (multithreaded_) return {};
  return write_prefix(desc);
}

// The scheduler sends notices only from its parallel run, so with one thread none breaks into a
// line whose prefix stands open.
Status PrettyReport::test_timeout(const TestDescriptor& desc, Duration period) {
  return write_long_running_notice(*out_, desc, period);
}

// Requires time_options_ to be set, since the colour checks dereference it; test_result makes sure
// of that.
Status PrettyReport::write_time(const TestDescriptor& desc, Duration exec_time) {
  std::string text = " <" + fixed_seconds(exec_time, 3) + "s>";
  if (colour_) {
    // Asked before the warning level, so a time that meets both is shown in red.
    if (time_options_->is_critical(desc.kind, exec_time))
      return write_coloured(*out_, true, colour::red, text);
    if (time_options_->is_warn(desc.kind, exec_time))
      return write_coloured(*out_, true, colour::yellow, text);
  }
  return write_piece(*out_, text);
}

Status PrettyReport::test_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                 std::optional<Duration> exec_time, std::string_view,
                                 const RunStats&) {
  if (multithreaded_) {
    if (Status s = write_prefix(desc); !s) return s;
  }
  Status s;
  switch (outcome.kind) {
    case TestOutcome::Kind::ok: s = write_coloured(*out_, colour_, colour::green, "ok"); break;
    case TestOutcome::Kind::failed:
    case TestOutcome::Kind::failed_with_message:
      s = write_coloured(*out_, colour_, colour::red, "FAILED");
      break;
    case TestOutcome::Kind::ignored:
      s = write_coloured(*out_, colour_, colour::yellow, "ignored");
      break;
    case TestOutcome::Kind::time_limit:
      s = write_coloured(*out_, colour_, colour::red, "FAILED (time limit exceeded)");
      break;
    case TestOutcome::Kind::bench: s = write_piece(*out_, bench_text(outcome)); break;
  }
  // One check covers the write of whichever case ran, so after an error neither the time nor the
  // line feed is attempted.
  if (!s) return s;
  if (time_options_ && exec_time) {
    if (Status t = write_time(desc, *exec_time); !t) return t;
  }
  return write_piece(*out_, "\n");
}

// show_output_ is used only here: test_result ignores the captured text it is given and leaves
// output to the end of the run.
Result<bool> PrettyReport::run_finish(const RunStats& stats) {
  return write_run_end(*out_, colour_, show_output_, TimeLimitFailures::own_section, stats);
}

}  // namespace runner
