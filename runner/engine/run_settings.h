// Settings the engine reads when a run starts or a test thread is created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "runner/core/env.h"
#include "runner/core/options.h"
#include "runner/core/result.h"
#include "runner/core/settings.h"
#include "runner/core/stops.h"

namespace runner::engine {

// The given thread count; else the thread-count setting; else the logical
// processors (1 when the system reports 0). A bad setting gives the stop
// message.
Result<std::size_t, RunnerStop> effective_thread_count(const RunOptions& opts, const EnvFn& env,
                                                       unsigned logical_processors);

// The given seed; else, with shuffle, the wall clock's nanoseconds since
// 1970 cut to 64 bits; else none. A clock before 1970 gives the stop message.
Result<std::optional<std::uint64_t>, RunnerStop> shuffle_seed(
    const RunOptions& opts, const Result<platform::WallTime>& wall_clock);

using settings::default_stack_size;
// The least a test thread gets: the runner's deepest path on it (a failure
// report with a full backtrace) needs between 16 and 32 KiB; twice that is
// kept.
inline constexpr std::size_t min_stack_size = 64 * 1024;

// The stack reservation of test threads from a setting value: a decimal
// number of bytes, raised to min_stack_size when below it; else the default.
std::size_t parse_stack_size(const std::optional<std::string>& value);

// The stack reservation of test threads, read once per run.
std::size_t test_stack_size(const EnvFn& env);

}  // namespace runner::engine
