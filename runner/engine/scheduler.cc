/*
 * Turns the selected entries into events for the sink. run_tests splits them into tests and
 * benchmarks, announces the run, and gives the tests, then the benchmarks, to a Run of their own.
 * Test threads get no access to the sink: they send their records over the Run's channel, and the
 * calling thread joins, judges and reports them. A sink error or a failed start ends the run with
 * a RunFailure, while a fail-fast stop counts as a normal end.
 */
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

RunnerStop spawn_stop(const Error& error) {
  return RunnerStop{"failed to spawn thread to run test: " + error.describe()};
}

// Whether the run goes on (false after a fail-fast stop), or its failure.
using GoesOn = Result<bool, RunFailure>;

// One pass over a list of entries, with a channel of its own. It holds references to the options,
// sink and config, so these must outlive it.
class Run {
 public:
  Run(const RunOptions& opts, std::shared_ptr<const std::vector<TestDescriptor>> selected,
      EventSink& sink, const RunConfig& config)
      : opts_(opts),
        selected_(std::move(selected)),
        sink_(sink),
        config_(config),
        tx_(std::make_shared<ResultChannel>()) {}

  GoesOn sequential(const std::vector<TestEntry>& tests);
  GoesOn parallel(const std::vector<TestEntry>& tests);

 private:
  TestJob job(const TestEntry& entry) const {
    TestJob j;
    // desc points into this vector, so a thread left behind must share its ownership or end up
    // with a dangling pointer.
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

GoesOn Run::sequential(const std::vector<TestEntry>& tests) {
  for (const TestEntry& entry : tests) {
    if (Status s = sink_.test_start(*entry.desc); !s) return RunFailure{s.error()};
    auto started = run_one_test(job(entry), tx_, config_.spawn);
    // After a start error no record was sent, so this must return before recv, which would wait
    // for good.
    if (!started) return RunFailure{spawn_stop(started.error())};
    CompletedTest record = tx_->recv();
    started.value().join_check(record);
    // Read after join_check, which can still turn a success into a failure, and before the record
    // is moved away.
    const bool failed = record.outcome.counts_as_failed();
    if (failed) platform::confirm_kept(keep_token_of(record.number));
    if (Status s = sink_.test_result(std::move(record)); !s) return RunFailure{s.error()};
    if (failed && opts_.fail_fast) return false;
  }
  return true;
}

// Fills the free slots, waits for one record, reports it and starts over. It needs at least one
// thread, since with none it would wait for a record that no test sends; run_tests calls it only
// above one.
GoesOn Run::parallel(const std::vector<TestEntry>& tests) {
  std::map<std::size_t, StartedTest> running;
  std::deque<Notice> notices;  // in start order, so deadlines ascend
  std::size_t next = 0;
  while (next < tests.size() || !running.empty()) {
    while (running.size() < config_.threads && next < tests.size()) {
      const TestEntry& entry = tests[next++];
      // Taken before the start, because at the thread limit run_one_test runs the whole test on
      // this thread, and that time must count.
      const auto deadline = platform::MonoClock::now() + config_.notice_period;
      if (Status s = sink_.test_start(*entry.desc); !s) return RunFailure{s.error()};
      auto started = run_one_test(job(entry), tx_, config_.spawn);
      if (!started) return RunFailure{spawn_stop(started.error())};
      running.emplace(entry.number, std::move(started).value());
      notices.push_back(Notice{entry.number, entry.desc, deadline});
    }

    std::optional<CompletedTest> record;
    while (!record) {
      record = notices.empty() ? std::optional<CompletedTest>(tx_->recv())
                               : tx_->recv_until(notices.front().deadline);
      const auto now = platform::MonoClock::now();
      while (!notices.empty() && notices.front().deadline <= now) {
        // The record just received is still in running here, so a test due at 60 s whose record is
        // read at 61 s gets its notice first, then its result. Notices of tests already reported
        // are dropped.
        if (running.count(notices.front().number) != 0) {
          if (Status s = sink_.test_timeout(*notices.front().desc, config_.notice_period); !s) {
            return RunFailure{s.error()};
          }
        }
        notices.pop_front();
      }
    }

    // The lookup finds its entry even when the record was sent before emplace, since the channel
    // is read only after the filling loop.
    auto it = running.find(record->number);
    StartedTest started = std::move(it->second);
    running.erase(it);
    started.join_check(*record);
    const bool failed = record->outcome.counts_as_failed();
    // What a failed test kept stays once the report names it; what a test
    // cut short by fail fast kept goes when the kept folders are settled.
    if (failed) platform::confirm_kept(keep_token_of(record->number));
    if (Status s = sink_.test_result(std::move(*record)); !s) return RunFailure{s.error()};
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
    // The number is the place in the selection, fixed before split and shuffle, so it stays
    // unique: test, benchmark, test gives tests 0 and 2 and benchmark 1.
    TestEntry entry{i, &(*selected)[i]};
    if (opts.bench_benchmarks && entry.desc->is_benchmark()) {
      benches.push_back(entry);
    } else {
      tests.push_back(entry);
    }
  }

  if (Status s = sink.filtered_out(selection.filtered_out); !s) return RunFailure{s.error()};

  auto seed = shuffle_seed(opts, config.wall_clock());
  if (!seed) return RunFailure{seed.error()};
  const std::optional<std::uint64_t> shuffle = seed.value();

  if (Status s = sink.run_start(selected->size(), shuffle); !s) return RunFailure{s.error()};
  if (shuffle) shuffle_tests(tests, *shuffle);

  Run run(opts, selected, sink, config);
  GoesOn tests_end = config.threads > 1 ? run.parallel(tests) : run.sequential(tests);
  if (!tests_end.ok()) return std::move(tests_end).error();
  // false means a fail-fast stop: the benchmarks are skipped, and the sink already has the failed
  // result.
  if (!tests_end.value()) return RunEnd::success();

  // Benchmarks: after the tests, one at a time, whatever their outcome.
  if (!benches.empty()) {
    // Declared before bench_run, which keeps a reference to it.
    RunOptions no_fail_fast = opts;
    no_fail_fast.fail_fast = false;
    Run bench_run(no_fail_fast, selected, sink, config);
    GoesOn bench_end = bench_run.sequential(benches);
    if (!bench_end.ok()) return std::move(bench_end).error();
  }
  return RunEnd::success();
}

}  // namespace runner::engine
