// The subcommands. Each returns the process's exit code.
#pragma once

#include <string>
#include <vector>

namespace vorn {

// Hook runs exit 0 whatever happens, so a broken tool never blocks the host.
int hook_check();
int hook_idle();
// 0 when stored, 2 for bad arguments, 1 when the message could not be stored.
int deliver(const std::vector<std::string>& args);

}  // namespace vorn
