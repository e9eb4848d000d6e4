/*
 * Resolves a hook's target in order, stopping at the first failure: session from standard input,
 * data directory, then the perch matching both.
 */
#include "tools/vorn/hook_target.h"

#include "tools/vorn/data_dir.h"
#include "tools/vorn/input.h"

namespace vorn {

std::optional<HookTarget> hook_target() {
  auto session = read_payload_session();
  if (!session) return std::nullopt;
  auto data = data_dir();
  if (!data) return std::nullopt;
  auto perch = find_perch(*data, *session);
  if (!perch) return std::nullopt;
  return HookTarget{std::move(*session), std::move(*data), std::move(*perch)};
}

}  // namespace vorn
