// The run: selection, test numbers, shuffle, and keeping up to the thread
// count of tests running, handing every step on as an event.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "runner/core/outcome.h"
#include "runner/core/report.h"
#include "runner/core/stops.h"
#include "runner/engine/run_settings.h"
#include "runner/engine/run_test.h"

namespace runner::engine {

// Receives the run events in order; an error ends the run.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Status filtered_out(std::size_t count) = 0;
  virtual Status run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) = 0;
  virtual Status test_start(const TestDescriptor& desc) = 0;
  // `desc` has been running for `period`, the notice period.
  virtual Status test_timeout(const TestDescriptor& desc, Duration period) = 0;
  virtual Status test_result(CompletedTest record) = 0;
};

struct RunConfig {
  std::size_t threads = 1;  // the effective thread count
  // How long a test runs before its long-running notice.
  Duration notice_period = std::chrono::seconds(60);
  std::size_t stack_size = default_stack_size;
  SpawnFn spawn = platform::spawn_thread;
  std::function<platform::Result<platform::WallTime>()> wall_clock = platform::wall_clock;
};

// What ends a run early: the first error a sink operation returned, or a
// runner stop (a thread that cannot be started, a clock before 1970).
using RunFailure = std::variant<Error, RunnerStop>;
// A run ends normally (also after a fail-fast stop) or with its failure.
using RunEnd = Result<void, RunFailure>;

// The selected entries of a run. Records, reports and statistics point into
// it, and tests left running after a fail-fast stop hold it too, so it is
// shared and outlives whoever still needs it.
struct Selection {
  std::shared_ptr<const std::vector<TestDescriptor>> tests;
  std::size_t filtered_out = 0;
};
Selection select_for_run(const RunOptions& opts, const std::vector<TestDescriptor>& registry);

RunEnd run_tests(const RunOptions& opts, const Selection& selection, EventSink& sink,
                 const RunConfig& config);

}  // namespace runner::engine
