// What a hook run acts on: the session named by the payload on standard
// input, the data directory, and the session's perch.
#pragma once

#include <optional>
#include <string>

#include "tools/vorn/perch.h"

namespace vorn {

struct HookTarget {
  std::string session;
  std::string data;
  Perch perch;
};

// nullopt when the payload, the data directory or the perch is missing; the
// reason has been said on standard error where there is one to give.
std::optional<HookTarget> hook_target();

}  // namespace vorn
