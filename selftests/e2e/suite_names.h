// The suite's test names, in the byte order of a listing: what the
// end-to-end tests expect the suite to report, taken from its registry
// (tests/hook_chain.cpp, linked in), so that a new test needs no edit here.
#pragma once

#include <string>
#include <vector>

#include "tests/suite_fixtures.h"

namespace e2e {

inline const std::vector<std::string>& suite_test_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const runner::TestDescriptor* d : suite::registry) all.emplace_back(d->name);
    return all;
  }();
  return names;
}

}  // namespace e2e
