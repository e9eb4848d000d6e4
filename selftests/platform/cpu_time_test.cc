// The process's processor time: the work of every thread, not the wall clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/platform.h"

namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds cpu_now() {
  auto t = platform::process_cpu_time();
  if (!t) {
    ADD_FAILURE() << t.error().describe();
    return 0ns;
  }
  return t.value();
}

// Work of a fixed size, about a tenth of a second of one processor: its
// processor time does not depend on other load on the machine.
void busy_work() {
  volatile std::uint64_t x = 1;
  for (int i = 0; i < 50'000'000; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
}

TEST(ProcessCpuTime, CountsTheWorkOfAThreadThatHasEnded) {
  const auto before = cpu_now();
  auto worker = platform::spawn_thread("busy", 1 << 20, busy_work);
  ASSERT_TRUE(worker.ok()) << worker.error().describe();
  worker.value().join();
  const auto used = cpu_now() - before;
  EXPECT_GE(used, 10ms) << "the ended thread's work is counted";
}

// A process that waits uses next to no processor time however long it
// waits, and the same clock then counts its own thread's work: what is
// measured here is neither the wall clock nor a reading that never moves.
TEST(ProcessCpuTime, StandsAlmostStillWhileTheProcessWaitsAndMovesWithItsWork) {
  const auto before = cpu_now();
  std::this_thread::sleep_for(300ms);
  const auto waited = cpu_now();
  EXPECT_LT(waited - before, 150ms);
  busy_work();
  EXPECT_GE(cpu_now() - waited, 10ms) << "the calling thread's work is counted";
}

}  // namespace
