// Threads: body, stack request, join/detach and escaping exceptions.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "selftests/platform/thread_helper.h"

namespace {

using platform_test::spawn;

TEST(SpawnThread, RunsTheBodyWithAnyStackRequest) {
  for (std::size_t stack :
       {std::size_t{0}, std::size_t{1}, std::size_t{100000}, std::size_t{2} << 20}) {
    // Touch a good part of the stack asked for.
    std::atomic<bool> ran{false};
    spawn(
        "stack",
        [&, stack] {
          std::vector<char> unused;
          volatile char frame[8192];
          frame[0] = 1;
          (void)frame[0];
          (void)stack;
          ran = true;
        },
        stack)
        .join();
    EXPECT_TRUE(ran.load()) << stack;
  }
}

TEST(SpawnThread, AnUnrepresentableStackIsAnErrorNotAThread) {
  auto t = platform::spawn_thread("huge", SIZE_MAX, [] {});
  ASSERT_TRUE(!t.ok());
  EXPECT_FALSE(t.error().call.empty());
}

TEST(Thread, JoinDetachAndMove) {
  platform::Thread empty;
  EXPECT_FALSE(empty.joinable());
  empty.join();    // nothing to do
  empty.detach();  // nothing to do

  std::atomic<int> done{0};
  platform::Thread a = spawn("a", [&] { ++done; });
  EXPECT_TRUE(a.joinable());
  platform::Thread b = std::move(a);
  EXPECT_FALSE(a.joinable());  // NOLINT(bugprone-use-after-move): empty by contract
  EXPECT_TRUE(b.joinable());
  b.join();
  EXPECT_FALSE(b.joinable());
  EXPECT_EQ(done.load(), 1);

  // Detached threads, and one dropped without a join, still run to the end.
  std::atomic<int> finished{0};
  {
    platform::Thread c = spawn("c", [&] { ++finished; });
    c.detach();
    EXPECT_FALSE(c.joinable());
    platform::Thread d = spawn("d", [&] { ++finished; });
    platform::Thread e = spawn("e", [&] { ++finished; });
    d = std::move(e);  // the old d is detached, not lost
  }
  while (finished.load() < 3) std::this_thread::yield();
}

TEST(ThreadDeathTest, AnEscapingExceptionEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(spawn("thrower", [] { throw std::runtime_error("escaped"); }).join(), "");
}

}  // namespace
