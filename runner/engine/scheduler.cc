#include "runner/engine/scheduler.h"

#include <deque>
#include <map>
#include <memory>

#include "runner/engine/selection.h"

namespace runner::engine {
namespace {

struct Notice {
  std::size_t number;
  const TestDescriptor* desc;
  platform::MonoClock::time_point deadline;
};

RunnerStop spawn_stop(const SpawnFailure& failure) {
  return RunnerStop{"failed to spawn thread to run test: " + failure.error.describe()};
}

class Run {
 public:
  Run(const RunOptions& opts, std::shared_ptr<const std::vector<TestDescriptor>> selected,
      EventSink& sink, const RunConfig& config)
      : opts_(opts), selected_(std::move(selected)), sink_(sink), config_(config),
        tx_(std::make_shared<ResultChannel>()) {}

  // Each returns whether the run goes on, or how it ends.
  std::variant<bool, RunEnd> sequential(const std::vector<TestEntry>& tests);
  std::variant<bool, RunEnd> parallel(const std::vector<TestEntry>& tests);

 private:
  TestJob job(const TestEntry& entry) const {
    TestJob j;
    j.keep_alive = selected_;
    j.number = entry.number;
    j.desc = entry.desc;
    j.capture = !opts_.nocapture;
    j.run_tests = opts_.run_tests;
    j.bench_benchmarks = opts_.bench_benchmarks;
    j.time_options = opts_.time_options;
    j.stack_size = config_.stack_size;
    return j;
  }

  const RunOptions& opts_;
  std::shared_ptr<const std::vector<TestDescriptor>> selected_;
  EventSink& sink_;
  const RunConfig& config_;
  std::shared_ptr<ResultChannel> tx_;
};

std::variant<bool, RunEnd> Run::sequential(const std::vector<TestEntry>& tests) {
  for (const TestEntry& entry : tests) {
    if (Status s = sink_.test_start(*entry.desc); !s) return RunEnd{s};
    auto started = run_one_test(job(entry), tx_, config_.spawn);
    if (auto* failure = std::get_if<SpawnFailure>(&started)) return RunEnd{spawn_stop(*failure)};
    CompletedTest record = tx_->recv();
    std::get<StartedTest>(started).join_check(record);
    const bool failed = record.outcome.counts_as_failed();
    if (Status s = sink_.test_result(std::move(record)); !s) return RunEnd{s};
    if (failed && opts_.fail_fast) return false;
  }
  return true;
}

std::variant<bool, RunEnd> Run::parallel(const std::vector<TestEntry>& tests) {
  std::map<std::size_t, StartedTest> running;
  std::deque<Notice> notices;  // in start order, so deadlines ascend
  std::size_t next = 0;
  while (next < tests.size() || !running.empty()) {
    while (running.size() < config_.threads && next < tests.size()) {
      const TestEntry& entry = tests[next++];
      const auto deadline = platform::MonoClock::now() + config_.notice_period;
      if (Status s = sink_.test_start(*entry.desc); !s) return RunEnd{s};
      auto started = run_one_test(job(entry), tx_, config_.spawn);
      if (auto* failure = std::get_if<SpawnFailure>(&started)) return RunEnd{spawn_stop(*failure)};
      running.emplace(entry.number, std::move(std::get<StartedTest>(started)));
      notices.push_back(Notice{entry.number, entry.desc, deadline});
    }

    std::optional<CompletedTest> record;
    while (!record) {
      record = notices.empty() ? std::optional<CompletedTest>(tx_->recv())
                               : tx_->recv_until(notices.front().deadline);
      const auto now = platform::MonoClock::now();
      while (!notices.empty() && notices.front().deadline <= now) {
        if (running.count(notices.front().number) != 0) {
          if (Status s = sink_.test_timeout(*notices.front().desc, config_.notice_period); !s) {
            return RunEnd{s};
          }
        }
        notices.pop_front();
      }
    }

    auto it = running.find(record->number);
    StartedTest started = std::move(it->second);
    running.erase(it);
    started.join_check(*record);
    const bool failed = record->outcome.counts_as_failed();
    if (Status s = sink_.test_result(std::move(*record)); !s) return RunEnd{s};
    // Tests still running are left behind: their threads detach and their
    // records are never read.
    if (failed && opts_.fail_fast) return false;
  }
  return true;
}

}  // namespace

Selection select_for_run(const RunOptions& opts, const std::vector<TestDescriptor>& registry) {
  Selection s;
  s.tests = std::make_shared<const std::vector<TestDescriptor>>(select_tests(opts, registry));
  s.filtered_out = registry.size() - s.tests->size();
  return s;
}

RunEnd run_tests(const RunOptions& opts, const Selection& selection, EventSink& sink,
                 const RunConfig& config) {
  const auto& selected = selection.tests;

  std::vector<TestEntry> tests;
  std::vector<TestEntry> benches;
  for (std::size_t i = 0; i < selected->size(); ++i) {
    TestEntry entry{i, &(*selected)[i]};
    if (opts.bench_benchmarks && entry.desc->is_benchmark()) {
      benches.push_back(entry);
    } else {
      tests.push_back(entry);
    }
  }

  if (Status s = sink.filtered_out(selection.filtered_out); !s) return s;

  auto seed = shuffle_seed(opts, config.wall_clock());
  if (auto* stop = std::get_if<RunnerStop>(&seed)) return *stop;
  const auto& shuffle = std::get<std::optional<std::uint64_t>>(seed);

  if (Status s = sink.run_start(selected->size(), shuffle); !s) return s;
  if (shuffle) shuffle_tests(tests, *shuffle);

  Run run(opts, selected, sink, config);
  auto tests_end = config.threads > 1 ? run.parallel(tests) : run.sequential(tests);
  if (auto* end = std::get_if<RunEnd>(&tests_end)) return *end;
  if (!std::get<bool>(tests_end)) return Status{};

  // Benchmarks: after the tests, one at a time, whatever their outcome.
  if (!benches.empty()) {
    RunOptions no_fail_fast = opts;
    no_fail_fast.fail_fast = false;
    Run bench_run(no_fail_fast, selected, sink, config);
    auto bench_end = bench_run.sequential(benches);
    if (auto* end = std::get_if<RunEnd>(&bench_end)) return *end;
  }
  return Status{};
}

}  // namespace runner::engine
