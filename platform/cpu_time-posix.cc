// The process's processor time on POSIX.
#include <time.h>

#include "platform/platform.h"

namespace platform {

Result<std::chrono::nanoseconds> process_cpu_time() {
  timespec t{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return last_error("clock_gettime");
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace platform
