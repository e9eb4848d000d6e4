// The JUnit report: one XML document for the whole run, written at its end,
// for CI servers.
#pragma once

#include <memory>

#include "runner/core/report.h"
#include "runner/core/term_writer.h"

namespace runner {

std::unique_ptr<Report> make_junit_report(std::unique_ptr<TermWriter> out, bool show_output);

}  // namespace runner
