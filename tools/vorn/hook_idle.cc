// hook-idle: the host stopped, so the agent is idle. It never hands messages
// over; the inbox and the spool are left for delivery later.
#include "tools/vorn/commands.h"
#include "tools/vorn/data_dir.h"
#include "tools/vorn/diag.h"
#include "tools/vorn/input.h"
#include "tools/vorn/perch.h"

namespace vorn {

int hook_idle() {
  auto session = read_payload_session();
  if (!session) return 0;
  auto data = data_dir();
  if (!data) {
    say("no data directory: QEV_HOME, HOME and USERPROFILE are all unset");
    return 0;
  }
  auto perch = find_perch(*data, *session);
  if (!perch) return 0;
  const std::string marker = platform::join_path(perch->dir, idle_ready_marker);
  if (auto written = platform::write_file(marker, ""); !written) {
    say("cannot mark the agent idle", written.error());
  }
  return 0;
}

}  // namespace vorn
