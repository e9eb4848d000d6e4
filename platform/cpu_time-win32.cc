// The process's processor time on Windows. The C runtime's clock() is wall
// time there, not processor time.
#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace {

// A FILETIME span counts 100-nanosecond units.
std::chrono::nanoseconds span(const FILETIME& t) {
  const std::uint64_t units =
      (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return std::chrono::nanoseconds(units * 100);
}

}  // namespace

Result<std::chrono::nanoseconds> process_cpu_time() {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    return last_error("GetProcessTimes");
  }
  return span(kernel) + span(user);
}

}  // namespace platform
