// Temporary directories on POSIX: owner-only by mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Masks the new directory's mode with perms::all and compares for equality, so a missing owner bit
// fails just as an extra group or other bit does.
TEST(CreateTempDirPosix, IsOwnerOnly) {
  auto made = platform::create_temp_dir();
  ASSERT_TRUE(made.ok()) << made.error().describe();
  EXPECT_EQ(fs::status(made.value()).permissions() & fs::perms::all, fs::perms::owner_all);
  platform::remove_dir_all(made.value());
}

}  // namespace
