// The runner's cost per test: 10,000 trivial tests through selection,
// scheduling, a thread per test, capture and the pretty report (writing to
// a discarding writer), next to a bare thread create + join measured in the
// same run. The configurations are measured in turns, a bare round right
// before each, and each figure is the median over the rounds, so that load
// from elsewhere on the machine shifts baseline and runner alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runner/capture/capture.h"
#include "runner/engine/run_driver.h"
#include "runner/engine/scheduler.h"
#include "runner/reports/factory.h"

namespace {

using Clock = platform::MonoClock;
constexpr std::size_t test_count = 10000;
constexpr int rounds = 5;

class DiscardingWriter final : public runner::TermWriter {
 public:
  platform::Status write(std::string_view) override { return {}; }
  platform::Status flush() override { return {}; }
  platform::Status fg(std::uint8_t) override { return {}; }
  platform::Status reset() override { return {}; }
};

std::optional<std::string> trivial() { return std::nullopt; }

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the whole process, all threads: less moved by other
// load on the machine than the wall clock.
double cpu_seconds() {
  auto t = platform::process_cpu_time();
  if (!t) {
    std::fprintf(stderr, "cannot read the processor time: %s\n", t.error().describe().c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(t.value()).count();
}

struct Cost {
  double wall;
  double cpu;
};

Cost bare_threads() {
  const double cpu = cpu_seconds();
  auto start = Clock::now();
  for (std::size_t i = 0; i < test_count; ++i) {
    auto t = platform::spawn_thread("bare", 2 * 1024 * 1024, [] {});
    t.value().join();
  }
  return {seconds_since(start), cpu_seconds() - cpu};
}

Cost runner_run(const std::vector<runner::TestDescriptor>& tests, std::size_t threads,
                bool capture) {
  runner::RunOptions opts;
  opts.nocapture = !capture;
  runner::engine::RunConfig config;
  config.threads = threads;
  auto report =
      runner::make_run_report(opts, false, threads > 1, std::make_unique<DiscardingWriter>());
  runner::engine::RunDriver driver(*report, nullptr);
  const double cpu = cpu_seconds();
  auto start = Clock::now();
  auto selection = runner::engine::select_for_run(opts, tests);
  auto end = runner::engine::run_tests(opts, selection, driver, config);
  auto finished = report->run_finish(driver.stats());
  const Cost took{seconds_since(start), cpu_seconds() - cpu};
  if (!end || !finished.ok() || !finished.value() || driver.stats().passed != test_count) {
    std::fprintf(stderr, "the benchmark run did not pass\n");
    std::exit(1);
  }
  return took;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Config {
  std::size_t threads;
  bool capture;
  std::vector<double> wall_us, wall_ratio, cpu_us, cpu_ratio;
};

int run_bench() {
  platform::init_process();
  runner::set_current_thread_name("main");
  runner::install_thread_start_hook();

  std::vector<std::string> names;
  names.reserve(test_count);
  for (std::size_t i = 0; i < test_count; ++i) names.push_back("bench_test_" + std::to_string(i));
  std::vector<runner::TestDescriptor> tests(test_count);
  for (std::size_t i = 0; i < test_count; ++i) {
    tests[i].name = names[i].c_str();
    tests[i].kind = runner::TestKind::unit;
    tests[i].test_fn = trivial;
  }

  std::vector<Config> configs = {{1, true, {}, {}, {}, {}},
                                 {1, false, {}, {}, {}, {}},
                                 {2, true, {}, {}, {}, {}},
                                 {2, false, {}, {}, {}, {}}};
  std::vector<double> bare_wall, bare_cpu;
  const double per_test = 1e6 / test_count;
  for (int r = 0; r < rounds; ++r) {
    for (Config& c : configs) {
      const Cost bare = bare_threads();
      const Cost run = runner_run(tests, c.threads, c.capture);
      bare_wall.push_back(bare.wall * per_test);
      bare_cpu.push_back(bare.cpu * per_test);
      c.wall_us.push_back(run.wall * per_test);
      c.cpu_us.push_back(run.cpu * per_test);
      c.wall_ratio.push_back(run.wall / bare.wall);
      c.cpu_ratio.push_back(run.cpu / bare.cpu);
    }
  }
  std::printf("%zu trivial tests per run; medians over %d rounds; us per test, ratio to bare\n",
              test_count, rounds);
  std::printf("%-30s %10s %7s %10s %7s\n", "", "wall", "", "cpu", "");
  std::printf("%-30s %10.2f %7s %10.2f %7s\n", "bare thread create+join", median(bare_wall), "1.00",
              median(bare_cpu), "1.00");
  for (const Config& c : configs) {
    char label[64];
    std::snprintf(label, sizeof label, "runner, %zu thread%s, capture %s", c.threads,
                  c.threads == 1 ? "" : "s", c.capture ? "on" : "off");
    std::printf("%-30s %10.2f %7.2f %10.2f %7.2f\n", label, median(c.wall_us), median(c.wall_ratio),
                median(c.cpu_us), median(c.cpu_ratio));
  }
  return 0;
}

}  // namespace

int main() {
  // An allocation that fails ends the bench with a message, not in terminate.
  try {
    return run_bench();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "runner_bench: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "runner_bench: an exception of unknown type\n");
  }
  return 1;
}
