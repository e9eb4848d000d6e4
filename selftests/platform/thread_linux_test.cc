// Threads on Linux: the OS name as /proc shows it, and thread ids.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/platform.h"
#include "selftests/platform/thread_helper.h"

namespace {

std::string os_name_of_this_thread() {
  std::ifstream comm("/proc/thread-self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

using platform_test::spawn;

TEST(SpawnThread, SetsTheOsNameCutAtFifteenBytesOnACharacterBoundary) {
  struct Case {
    std::string name, os_name;
  } cases[] = {
      {"short", "short"},
      {"exactly_15_byte", "exactly_15_byte"},
      {"hook_check_drains_pending_message", "hook_check_drai"},
      // "\xC3\xA9" (é) would straddle byte 15: it is dropped whole.
      {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
      {"abcdefghijklm\xC3\xA9xyz", "abcdefghijklm\xC3\xA9"},
  };
  for (const auto& c : cases) {
    std::string seen;
    spawn(c.name, [&] { seen = os_name_of_this_thread(); }).join();
    EXPECT_EQ(seen, c.os_name) << c.name;
  }
}

TEST(ProcessFactsLinux, TheMainThreadsIdIsTheProcessId) {
  EXPECT_EQ(platform::current_thread_id(), platform::process_id());
}

}  // namespace
