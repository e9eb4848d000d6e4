// A fresh directory for terminfo fixtures, named so that it can stand in
// TERMINFO_DIRS, which is split at ':' on every system.
#pragma once

#include <string>

#include "platform/platform.h"

namespace term_test {

// On POSIX a temporary directory. On Windows every absolute path starts with
// a drive letter and its colon, so there the directory is made under the
// current one and named relative to it.
inline platform::Result<std::string> make_fixture_dir() {
  if (!SELFTESTS_ON_WINDOWS) return platform::create_temp_dir();
  auto cwd = platform::current_dir();
  if (!cwd.ok()) return cwd.error();
  auto dir = platform::create_temp_dir(cwd.value());
  if (!dir.ok()) return dir;
  return dir.value().substr(platform::join_path(cwd.value(), "").size());
}

}  // namespace term_test
