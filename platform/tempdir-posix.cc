// One attempt at an owner-only directory; the names and retries are shared.
#include <sys/stat.h>

#include "platform/temp_dir_steps.h"

namespace platform::detail {

Status SystemTempDirSteps::make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return last_error("mkdir", path);
  return Status::success();
}

}  // namespace platform::detail
