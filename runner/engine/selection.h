// Which registered entries a run or a listing takes, and in which order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runner/core/descriptor.h"
#include "runner/core/options.h"

namespace runner::engine {

// True when `filter` matches `name`: equal with exact, else a substring.
bool filter_matches(std::string_view filter, std::string_view name, bool exact);

// The kept entries in registry order, with their ignore flags adjusted for
// the ignored-tests mode.
std::vector<TestDescriptor> select_tests(const RunOptions& opts,
                                         const std::vector<TestDescriptor>& registry);

// A selected entry with its test number (0-based, in selection order).
struct TestEntry {
  std::size_t number;
  const TestDescriptor* desc;
};

// Reorders `tests` by the seed: SipHash-1-3 with keys 0 over the names,
// then a Fisher-Yates walk driven by repeated hashing of the seed.
void shuffle_tests(std::vector<TestEntry>& tests, std::uint64_t seed);

}  // namespace runner::engine
