// The last line of a pretty or terse run.
#pragma once

#include "runner/core/outcome.h"
#include "runner/core/report.h"
#include "runner/core/term_writer.h"

namespace runner {

// "\ntest result: ok|FAILED. ... finished in S.SSs\n\n".
Status write_summary_line(TermWriter& out, bool colour, const RunStats& stats);

}  // namespace runner
