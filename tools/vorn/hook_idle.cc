// hook-idle: the host stopped, so the agent is idle. It never hands messages
// over; the inbox and the spool are left for delivery later.
#include "tools/vorn/commands.h"
#include "tools/vorn/diag.h"
#include "tools/vorn/hook_target.h"

namespace vorn {

int hook_idle() {
  auto target = hook_target();
  if (!target) return 0;
  const std::string marker = platform::join_path(target->perch.dir, idle_ready_marker);
  if (auto written = platform::write_file(marker, ""); !written) {
    say("cannot mark the agent idle", written.error());
  }
  return 0;
}

}  // namespace vorn
