/*
 * Writes the closing part of a run: titled sections of captured output and names, then the summary
 * line. write_run_end chooses the sections from the counts and lists in the RunStats and has
 * write_results_section go over each list twice, first for outputs, then for names. The first
 * failed write ends the sequence and its error is returned.
 */
#include "runner/reports/results_section.h"

#include <algorithm>

#include "runner/core/utf8.h"
#include "runner/reports/summary_line.h"
#include "runner/reports/write_piece.h"

namespace runner {

Status write_results_section(
    TermWriter& out, std::string_view title,
    const std::vector<std::pair<const TestDescriptor*, std::string>>& entries) {
  std::string heading = "\n" + std::string(title) + ":\n";
  if (Status s = write_piece(out, heading); !s) return s;

  // Each output is written where it lies (decoded only if it is not UTF-8
  // already), not gathered into one text: the outputs of many failed tests
  // may be large.
  bool first = true;
  for (const auto& [desc, captured] : entries) {
    // A test without output gets no block here but is still named in the list below.
    if (captured.empty()) continue;
    if (first) {
      if (Status s = write_piece(out, "\n"); !s) return s;
      first = false;
    }
    if (Status s = write_piece(out, "---- " + std::string(desc->name) + " stdout ----\n"); !s)
      return s;
    if (is_valid_utf8(captured)) {
      if (Status s = write_piece(out, captured); !s) return s;
    } else {
      if (Status s = write_piece(out, utf8_lossy(captured)); !s) return s;
    }
    if (Status s = write_piece(out, "\n"); !s) return s;
  }

  if (Status s = write_piece(out, heading); !s) return s;
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.emplace_back(entry.first->name);
  std::sort(names.begin(), names.end());  // string_view compares bytes
  for (std::string_view name : names) {
    if (Status s = write_piece(out, "    " + std::string(name) + "\n"); !s) return s;
  }
  return {};
}

Result<bool> write_run_end(TermWriter& out, bool colour, bool show_output,
                           TimeLimitFailures time_limit_failures, const RunStats& stats) {
  const bool own_section = time_limit_failures == TimeLimitFailures::own_section;
  if (show_output) {
    if (Status s = write_results_section(out, "successes", stats.not_failures); !s)
      return s.error();
  }
  if (stats.failed > 0) {
    // With counted_only the section is written even if the list is empty: failed == 1 with no
    // entry in failures gives the heading twice and no names.
    if (!own_section || !stats.failures.empty()) {
      if (Status s = write_results_section(out, "failures", stats.failures); !s) return s.error();
    }
    if (own_section && !stats.time_failures.empty()) {
      if (Status s =
              write_results_section(out, "failures (time limit exceeded)", stats.time_failures);
          !s)
        return s.error();
    }
  }
  if (Status s = write_summary_line(out, colour, stats); !s) return s.error();
  // False means the report was written in full but a test failed; a failed write gives an error
  // instead.
  return stats.failed == 0;
}

}  // namespace runner
