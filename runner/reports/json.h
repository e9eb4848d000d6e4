// The JSON-lines report: one JSON object per line for every run event and
// every listed test, for programs that read the run as it happens.
#pragma once

#include <memory>

#include "runner/core/report.h"
#include "runner/core/term_writer.h"

namespace runner {

std::unique_ptr<Report> make_json_report(std::unique_ptr<TermWriter> out, bool show_output);

}  // namespace runner
