/*
 * Reports a run as a stream of single marks, broken by a progress counter after each full line and
 * before a failure's own line. Results reach test_result, which passes marks to write_short and
 * writes failures itself. Both advance result_count_, while column_ counts only the marks on the
 * current line. run_start has to come first, since it sets the total that the counter shows.
 */
#include "runner/reports/terse.h"

#include <string>

#include "runner/reports/progress_lines.h"
#include "runner/reports/results_section.h"
#include "runner/reports/write_piece.h"

namespace runner {

namespace {
// A full line holds this many marks, then the progress counter.
constexpr std::size_t marks_per_line = 87;
}  // namespace

TerseReport::TerseReport(std::unique_ptr<TermWriter> out, bool colour, bool /*multithreaded*/,
                         bool show_output)
    : out_(std::move(out)), colour_(colour), show_output_(show_output) {}

Status TerseReport::test_discovered(const TestDescriptor& desc, std::string_view kind_word) {
  return write_listing_line(*out_, desc, kind_word);
}

Status TerseReport::run_start(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  total_ = test_count;
  return write_run_header(*out_, test_count, shuffle_seed);
}

Status TerseReport::test_start(const TestDescriptor&) { return {}; }

Status TerseReport::test_timeout(const TestDescriptor& desc, Duration period) {
  return write_long_running_notice(*out_, desc, period);
}

Status TerseReport::write_progress() {
  // The counter ends the line, so the next mark starts again at column 0.
  column_ = 0;
  return write_piece(*out_,
                     " " + std::to_string(result_count_) + "/" + std::to_string(total_) + "\n");
}

Status TerseReport::write_short(std::uint8_t colour_index, bool coloured, std::string_view mark) {
  if (Status s = write_coloured(*out_, colour_ && coloured, colour_index, mark); !s) return s;
  ++result_count_;
  ++column_;
  // Both counts already include the mark just written: in a run of 200 passing tests the first
  // full line ends in " 87/200".
  if (column_ % (marks_per_line + 1) == marks_per_line) return write_progress();
  return {};
}

Status TerseReport::test_result(const TestDescriptor& desc, const TestOutcome& outcome,
                                std::optional<Duration>, std::string_view, const RunStats&) {
  switch (outcome.kind) {
    case TestOutcome::Kind::ok: return write_short(colour::green, true, ".");
    case TestOutcome::Kind::ignored: return write_short(colour::yellow, true, "i");
    case TestOutcome::Kind::bench:
      // A plain mark, which keeps the line count.
      return write_short(0, false, "b");
    case TestOutcome::Kind::failed:
    case TestOutcome::Kind::failed_with_message:
    case TestOutcome::Kind::time_limit: break;
  }
  // Ends a line of marks before the failure's name. After three passes out of ten this writes "
  // 3/10", as the failure is counted only afterwards. At column 0 there is nothing to end.
  if (column_ != 0) {
    if (Status s = write_progress(); !s) return s;
  }
  ++result_count_;
  if (Status s = write_piece(*out_, std::string(desc.name) + " --- "); !s) return s;
  if (Status s = write_coloured(*out_, colour_, colour::red, "FAILED"); !s) return s;
  return write_piece(*out_, "\n");
}

Result<bool> TerseReport::run_finish(const RunStats& stats) {
  // Tests failed by a time limit have no section here; only the counts name them.
  return write_run_end(*out_, colour_, show_output_, TimeLimitFailures::counted_only, stats);
}

}  // namespace runner
