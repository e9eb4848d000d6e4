// Asking a result for the side it does not hold is an error that shows,
// for a value and for no value alike, never a read of what is not there.
#include <gtest/gtest.h>

#include <variant>

#include "platform/result.h"

namespace {

using platform::Error;
using platform::Result;
using platform::Status;

TEST(Result, TheSideNotHeldThrows) {
  const Result<int> value = 7;
  const Result<int> failed = Error{};
  const Status success = Status::success();
  const Status failure = Error{};
  EXPECT_THROW((void)value.error(), std::bad_variant_access);
  EXPECT_THROW((void)failed.value(), std::bad_variant_access);
  EXPECT_THROW((void)success.error(), std::bad_variant_access);
  EXPECT_EQ(value.value(), 7);
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(success.ok());
  EXPECT_FALSE(failure.ok());
}

}  // namespace
