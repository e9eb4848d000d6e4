// The runner's entry for a static registry.
#pragma once

#include <cstddef>

#include "runner/core/descriptor.h"

namespace runner {

// Reads the process's arguments itself (platform::args()), runs or lists the
// selected tests, and returns only when help was printed, a listing succeeded
// or a run succeeded; otherwise it ends the process with status 101.
void test_main_static(const TestDescriptor* const* registry, std::size_t count);

}  // namespace runner
