/*
 * Selects the entries by the run options, then sends each to the report and, when there is one, to
 * the log. The first error ends the listing before discovery_finish.
 */
#include "runner/engine/listing.h"

#include <string_view>

#include "runner/engine/log_lines.h"
#include "runner/engine/selection.h"

namespace runner::engine {

Status list_tests(const RunOptions& opts, const std::vector<TestDescriptor>& registry,
                  Report& report, platform::FileWriter* log) {
  if (Status s = report.discovery_start(); !s) return s;
  ListCounts counts;
  const std::vector<TestDescriptor> selected = select_tests(opts, registry);
  for (const TestDescriptor& desc : selected) {
    const bool bench = desc.is_benchmark();
    const std::string_view kind_word = bench ? "benchmark" : "test";
    ++(bench ? counts.benchmarks : counts.tests);
    // Counted on top of its kind: one ignored test gives tests 1 and ignored 1.
    if (desc.ignore) ++counts.ignored;
    if (Status s = report.test_discovered(desc, kind_word); !s) return s;
    if (log) {
      if (Status s = log->write(list_log_line(kind_word, desc.name)); !s) return s;
    }
  }
  return report.discovery_finish(counts);
}

}  // namespace runner::engine
