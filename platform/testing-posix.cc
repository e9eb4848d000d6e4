// A child left running, for the tests of what a run leaves behind, and the
// POSIX answers to the Windows-only queries.
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/posix_internal.h"
#include "platform/testing.h"

extern char** environ;

namespace platform::testing {

Status start_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> strings = {program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0)
    return posix::os_error(rc, "posix_spawn", program);
  return Status::success();
}

std::uint32_t error_mode() { return 0; }

Result<std::uint32_t> own_job_limit_flags() {
  return Error{ErrorKind::other, "own_job_limit_flags", {}, 0, "POSIX has no job objects"};
}

Status write_nothing_to_stdout() {
  if (::write(STDOUT_FILENO, "", 0) < 0) return last_error("write");
  return Status::success();
}

bool under_wine() { return false; }

}  // namespace platform::testing
