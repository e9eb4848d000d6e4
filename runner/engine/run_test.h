// Running one selected test: its own named thread, captured output, the
// outcome, and the record sent back to the coordinating thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/platform.h"
#include "runner/core/options.h"
#include "runner/core/outcome.h"
#include "runner/core/result.h"
#include "runner/engine/channel.h"

namespace runner::engine {

using ResultChannel = Channel<CompletedTest>;

// How a test function ended, as far as the outcome cares.
struct EndedOk {};
struct TextPayload {
  std::string text;
};
struct NonTextPayload {
  std::string type_name;
};
using TestEnd = std::variant<EndedOk, TextPayload, NonTextPayload>;

// The outcome from how the test ended, its expected-failure mode and, with
// error on excess, its execution time.
TestOutcome settle_outcome(const TestDescriptor& desc, const TestEnd& end,
                           const std::optional<TimeOptions>& time_options,
                           std::optional<Duration> exec_time);

// A text as a quoted literal: double quotes, backslash escapes for quotes,
// backslashes and control characters.
std::string quoted_literal(std::string_view text);

// What a test thread needs, shared with it so that a test left running after
// a fail-fast stop never outlives it.
struct TestJob {
  std::shared_ptr<const void> keep_alive;  // owns *desc
  std::size_t number = 0;
  const TestDescriptor* desc = nullptr;
  bool capture = true;
  bool run_tests = true;
  bool bench_benchmarks = false;
  std::optional<TimeOptions> time_options;
  std::size_t stack_size = 0;
};

// A started test as the coordinating thread holds it until the join check.
class StartedTest {
 public:
  StartedTest() = default;
  StartedTest(platform::Thread thread, std::shared_ptr<std::atomic<bool>> failed_after_send)
      : thread_(std::move(thread)), failed_after_send_(std::move(failed_after_send)) {}

  // Waits for the thread; a failure that ended it after it sent success
  // turns the outcome into a failure.
  void join_check(CompletedTest& record);

 private:
  platform::Thread thread_;
  std::shared_ptr<std::atomic<bool>> failed_after_send_;
};

// Spawns a test thread; injected so tests can simulate the thread limit.
using SpawnFn = std::function<Result<platform::Thread>(
    const std::string& name, std::size_t stack_size, std::function<void()> body)>;

// Sends an ignored record at once, or runs a benchmark (and, at the thread
// limit, a test) on the calling thread, or starts the test's thread. The
// record arrives on `tx` in every case, except after a spawn error other
// than the thread limit, which is returned and stops the runner.
Result<StartedTest> run_one_test(const TestJob& job, const std::shared_ptr<ResultChannel>& tx,
                                 const SpawnFn& spawn);

// Steps on the thread that runs the test: capture, its keep token, timing,
// the call, the outcome, the copy of the buffer.
CompletedTest run_test_here(const TestJob& job);

// The keep token of the test numbered `number` (platform::keep_dir): never
// 0, and another for each test of the run. The coordinating thread confirms
// it when it reports the test's failure, so that what the test kept stays.
std::uint64_t keep_token_of(std::size_t number);

}  // namespace runner::engine
