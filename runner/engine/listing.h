// Listing the tests instead of running them.
#pragma once

#include <vector>

#include "platform/platform.h"
#include "runner/core/descriptor.h"
#include "runner/core/options.h"
#include "runner/core/report.h"

namespace runner::engine {

// Lists the selected entries through the report and the log file.
Status list_tests(const RunOptions& opts, const std::vector<TestDescriptor>& registry,
                  Report& report, platform::FileWriter* log);

}  // namespace runner::engine
