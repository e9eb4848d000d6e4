// The results sections that the pretty and terse reports write alike after a
// run: the captured outputs, then the sorted names.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/core/descriptor.h"
#include "runner/core/outcome.h"
#include "runner/core/result.h"
#include "runner/core/term_writer.h"

namespace runner {

// A titled block of captured outputs followed by the sorted names.
Status write_results_section(
    TermWriter& out, std::string_view title,
    const std::vector<std::pair<const TestDescriptor*, std::string>>& entries);

}  // namespace runner
