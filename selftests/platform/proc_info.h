// Reading the test process's own state from /proc, to prove that runs leave
// no descriptor or child behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "selftests/wait_until.h"

namespace platform_test {

inline std::size_t open_fd_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The pipe targets ("pipe:[inode]") of this process's open descriptors.
inline std::set<std::string> open_pipes() {
  std::set<std::string> pipes;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind("pipe:", 0) == 0) pipes.insert(target);
  }
  return pipes;
}

// Whether the process with this id runs; a zombie waiting to be reaped has
// ended. One that cannot be looked at counts as running, so a check that it
// ended fails rather than passes.
inline bool running(const std::string& pid) {
  const platform::Result<bool> runs = platform::testing::process_running(std::stoull(pid));
  return !runs.ok() || runs.value();
}

// Whether the process with this id has ended, waiting for it: a process
// ended by SIGKILL leaves a moment after the signal.
inline bool ends_soon(const std::string& pid) {
  return selftest::wait_until([&] { return !running(pid); });
}

// Processes whose parent is this process (zombies included).
inline std::vector<std::string> child_processes() {
  std::vector<std::string> children;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": comm may hold blanks, so parse after ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    std::uint64_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == platform::process_id()) children.push_back(line);
  }
  return children;
}

}  // namespace platform_test
