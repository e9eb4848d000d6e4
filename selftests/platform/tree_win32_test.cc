// Trees on Windows: removal deep below the root, on the smallest stack a
// test thread may ask for, through handles opened one level at a time.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "selftests/platform/files_fixture.h"
#include "selftests/platform/process_helper.h"

namespace {

using platform_test::Files;

// 1,000 levels: a removal that recursed overflowed a 64 KiB stack at 400.
// (The deepest chain Wine lets a program make by path, about 2,000 levels
// below a short temporary folder, goes too, but takes minutes to make.)
TEST_F(Files, RemovalGoesDeepOnASmallStack) {
  const std::string root = at("deep");
  ASSERT_TRUE(platform::create_dir(root).ok());
  const auto out = platform_test::run_ok(
      platform_test::helper_cmd({"deep_tree_removal", root, "1000", "0", "65536"}));
  EXPECT_EQ(out.out, "1000 levels: removed") << out.err;
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(platform_test::lookup(root), "absent");
}

}  // namespace
