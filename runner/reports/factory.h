// Picks the report for a run or a listing from the options.
#pragma once

#include <memory>

#include "runner/core/options.h"
#include "runner/core/report.h"
#include "runner/core/term_writer.h"

namespace runner {

// The report a run writes with. `colour` says whether coloured words are
// coloured; `multithreaded` whether tests run on more than one thread.
std::unique_ptr<Report> make_run_report(const RunOptions& opts, bool colour, bool multithreaded,
                                        std::unique_ptr<TermWriter> out);

// The report a listing writes with: pretty for pretty and junit, terse for
// terse, json for json.
std::unique_ptr<Report> make_list_report(OutputFormat format, std::unique_ptr<TermWriter> out);

}  // namespace runner
