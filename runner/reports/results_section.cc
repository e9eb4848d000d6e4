/*
 * Writes the end of a run: sections for the successes, if asked for, and for failures, then the
 * summary line. A section has two parts under the same heading, first the captured output and then
 * the names. The first failed write ends the work and is returned as an error, while false means
 * that tests failed.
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

  std::string outputs;
  for (const auto& [desc, captured] : entries) {
    // A test without output gets no block here but is still named in the list below.
    if (captured.empty()) continue;
    outputs += "---- ";
    outputs += desc->name;
    outputs += " stdout ----\n";
    outputs += utf8_lossy(captured);
    outputs += "\n";
  }
  if (!outputs.empty()) {
    if (Status s = write_piece(out, "\n"); !s) return s;
    if (Status s = write_piece(out, outputs); !s) return s;
  }

  // The heading is repeated before the names, even when no output came between.
  if (Status s = write_piece(out, heading); !s) return s;
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.emplace_back(entry.first->name);
  // Only the names are sorted; the output blocks above keep the order of entries.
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
    // With sections apart, this one is left out when it would be empty: if two tests failed, both
    // on time, only the time limit section appears. Otherwise it is written for any failure count
    // above zero.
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
  return stats.failed == 0;
}

}  // namespace runner
