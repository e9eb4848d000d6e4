// Synthetic descriptors and results shared by the report tests.
#pragma once

#include <string>
#include <utility>

#include "runner/core/descriptor.h"
#include "runner/core/outcome.h"
#include "runner/core/report.h"

namespace machine_reports_test {

inline runner::TestDescriptor integration_test(const char* name) {
  runner::TestDescriptor d{};
  d.name = name;
  d.source_path = "tests\\hook_chain.cpp";
  d.start_line = 12;
  d.start_col = 1;
  d.end_line = 30;
  d.end_col = 2;
  d.kind = runner::TestKind::integration;
  return d;
}

inline runner::TestOutcome outcome(runner::TestOutcome::Kind kind, std::string message = {}) {
  runner::TestOutcome o;
  o.kind = kind;
  o.message = std::move(message);
  return o;
}

// What the failure report of a failed check looks like in captured output.
inline const std::string kFailureReport =
    "\nthread 'hook_check_fails' (4242) panicked at tests\\hook_chain.cpp:88:5:\n"
    "assertion `left == right` failed\n  left: 1\n right: 0\n"
    "note: run with `HOOKRUN_BACKTRACE=1` environment variable to display a backtrace\n";

}  // namespace machine_reports_test
