// The results sections that the pretty and terse reports write alike after a
// run: the captured outputs, then the sorted names; and the whole end of
// their runs, sections and summary line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/core/descriptor.h"
#include "runner/core/outcome.h"
#include "runner/core/report.h"
#include "runner/core/result.h"
#include "runner/core/term_writer.h"

namespace runner {

// A titled block of captured outputs followed by the sorted names.
Status write_results_section(
    TermWriter& out, std::string_view title,
    const std::vector<std::pair<const TestDescriptor*, std::string>>& entries);

// Where the tests failed by a time limit are named after a run.
enum class TimeLimitFailures {
  own_section,   // a section of their own; each section only when it has entries
  counted_only,  // only in the counts; the failures section whenever a test failed
};

// The end of a pretty or terse run: the successes (with `show_output`), the
// failures, then the summary line. Whether every test passed.
Result<bool> write_run_end(TermWriter& out, bool colour, bool show_output,
                           TimeLimitFailures time_limit_failures, const RunStats& stats);

}  // namespace runner
