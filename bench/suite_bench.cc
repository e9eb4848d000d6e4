// Times whole runs of the suite (on 1 thread, 2 threads and the default
// count), bare starts of a trivial program and of the tool, and bare
// `vorn hook-check` runs in a prepared sandbox, all in the same run, and
// shows each as a time per run and as a multiple of the bare start. The
// starts and tool runs are also timed shared by two threads, the floor that
// the suite's second thread is read against.
//
//   suite_bench [N]    (N runs of each, default 20, taken in 4 rounds)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "runner/core/settings.h"
#include "tests/suite_fixtures.h"

namespace {

using suite::hook_command;
using suite::hook_payload;
using suite::make_perch;
using suite::make_sandbox_home;
using suite::SandboxHome;
using suite::vorn_exe;

constexpr const char* trivial_program = SUITE_BENCH_TRIVIAL;

// Ends the bench once its reason is on standard error: thrown, not exited,
// so that the sandbox homes already made are removed on the way out.
struct Stopped : std::exception {};

// Mean wall time per call of `runs` calls of `once(thread)`, in
// milliseconds, the calls shared out between `threads` threads. A call that
// throws stops the bench once every thread has ended.
double mean_ms(int runs, const std::function<void(int)>& once, int threads = 1) {
  const auto start = platform::MonoClock::now();
  // Thread t's calls: the remainder goes one each to the first threads.
  const auto share_of = [runs, threads](int t) {
    return runs / threads + (t < runs % threads ? 1 : 0);
  };
  std::vector<std::exception_ptr> thrown(static_cast<std::size_t>(threads));
  const auto calls = [&](int t) {
    try {
      for (int i = 0; i < share_of(t); ++i) once(t);
    } catch (...) {
      thrown[static_cast<std::size_t>(t)] = std::current_exception();
    }
  };
  std::vector<platform::Thread> started;
  for (int t = 1; t < threads; ++t) {
    auto spawned = platform::spawn_thread("bench", runner::settings::default_stack_size,
                                          [&calls, t] { calls(t); });
    if (!spawned) {
      std::fprintf(stderr, "suite_bench: %s\n", spawned.error().describe().c_str());
      for (platform::Thread& s : started) s.join();
      throw Stopped();
    }
    started.push_back(std::move(spawned).value());
  }
  calls(0);
  for (platform::Thread& t : started) t.join();
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
  const std::chrono::duration<double, std::milli> total = platform::MonoClock::now() - start;
  return total.count() / runs;
}

// Runs a child to its end; a run that cannot start or fails stops the bench,
// since its time would mean nothing.
void run_or_die(const platform::Command& cmd, std::string_view input, int expected_code) {
  auto ran = platform::run_process(cmd, input);
  if (!ran) {
    std::fprintf(stderr, "suite_bench: %s: %s\n", cmd.program.c_str(),
                 ran.error().error.describe().c_str());
    throw Stopped();
  }
  const auto& out = ran.value();
  if (out.code != expected_code) {
    std::fprintf(stderr, "suite_bench: %s exited %d\n%s%s", cmd.program.c_str(),
                 out.code.value_or(-1), out.out.c_str(), out.err.c_str());
    throw Stopped();
  }
}

// One thing timed: on one thread and, where `two` is set, shared by two.
struct Figure {
  std::string what;
  std::function<void(int)> once;
  bool two;
  std::function<void(int)> once_two = nullptr;  // when not `once` on two threads
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A fixture that cannot be laid out ends the bench, as a run that fails
// does; thrown, so that the homes already made are removed on the way out
// (main writes the reason).
template <class T>
T or_die(platform::Result<T>&& made, const char* what) {
  if (!made) throw std::runtime_error(std::string(what) + ": " + made.error().describe());
  return std::move(made).value();
}

int bench(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  // Taken in rounds, every figure in each, and shown as the median of the
  // rounds: load from elsewhere on the machine (it is shared) comes and goes.
  const int rounds = std::min(runs, 4);
  const int per_round = std::max(1, runs / rounds);

  const platform::Command bare{trivial_program, {}, {}};
  const platform::Command tool{vorn_exe(), {"help"}, {}};

  // One sandbox per thread: the tool marks the agent busy and reads its
  // perch each time.
  std::vector<SandboxHome> homes;
  std::vector<platform::Command> checks;
  for (int t = 0; t < 2; ++t) {
    homes.push_back(or_die(make_sandbox_home(), "make_sandbox_home"));
    or_die(make_perch(homes.back().path(), "bench-agent", "test-session-bench-001"), "make_perch");
    platform::Command check = hook_command(homes.back().path());
    check.args = {"hook-check"};
    check.env.emplace_back("VORN_SESSION_ID", "test-session-bench-001");
    checks.push_back(std::move(check));
  }
  const std::string payload = hook_payload("test-session-bench-001", std::nullopt);

  const auto suite_on = [](std::vector<std::string> args,
                           std::vector<std::pair<std::string, std::string>> env = {}) {
    return [cmd = platform::Command{SUITE_BENCH_SUITE_EXE, std::move(args), std::move(env)}](int) {
      run_or_die(cmd, "", 0);
    };
  };
  const std::string tests = std::to_string(suite::registry.size());
  const std::vector<Figure> figures = {
      {"bare process start (" SUITE_BENCH_TRIVIAL_NAME ")", [&](int) { run_or_die(bare, "", 0); },
       true},
      // The same start with nothing of run_process around it: no pipes, and
      // on Linux no watcher.
      {"the same, spawn and wait only",
       [&](int) {
         const platform::Result<int> ran = platform::testing::run_bare(trivial_program, {});
         if (!ran || ran.value() != 0) throw std::runtime_error("the bare start failed");
       },
       true},
      {"bare start of the tool (vorn help)", [&](int) { run_or_die(tool, "", 0); }, true},
      {"vorn hook-check, prepared sandbox",
       [&](int t) { run_or_die(checks[static_cast<std::size_t>(t)], payload, 0); }, true},
      {"whole suite, " + tests + " tests, 1 thread", suite_on({"--test-threads", "1"}), true,
       suite_on({"--test-threads", "2"})},
      {"whole suite, " + tests + " tests, default (" +
           std::to_string(platform::logical_processors()) + ")",
       suite_on({}), false},
      // Every run copies its home first (the records of a test that passes
      // are removed): what keep-failed costs a passing run.
      {"the same, HOOKRUN_KEEP_FAILED=1", suite_on({}, {{"HOOKRUN_KEEP_FAILED", "1"}}), false},
      {"whole suite, 1 thread, HOOKRUN_KEEP_FAILED=1",
       suite_on({"--test-threads", "1"}, {{"HOOKRUN_KEEP_FAILED", "1"}}), false},
  };

  // The first start of a program maps it cold; not timed.
  for (const Figure& f : figures) f.once(0);
  std::vector<std::vector<double>> one(figures.size()), two(figures.size());
  for (int r = 0; r < rounds; ++r) {
    // Each figure on one thread right before the same on two, so that load
    // from elsewhere shifts both alike.
    for (std::size_t i = 0; i < figures.size(); ++i) {
      const Figure& f = figures[i];
      one[i].push_back(mean_ms(per_round, f.once));
      if (f.once_two) {
        two[i].push_back(mean_ms(per_round, f.once_two));
      } else if (f.two) {
        two[i].push_back(mean_ms(per_round, f.once, 2));
      }
    }
  }

  const double base = median(one.front());
  std::printf(
      "%d runs of each in %d rounds; per run (the median round), and as a multiple of the bare\n"
      "start on 1 thread. 2 threads: the same runs shared by two threads (the suite:\n"
      "--test-threads 2)\n",
      per_round * rounds, rounds);
  std::printf("%-40s %11s %8s %11s %8s %10s\n", "", "1 thread", "", "2 threads", "", "2 vs 1");
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const double one_ms = median(one[i]);
    std::printf("%-40s %8.3f ms %7.2fx", figures[i].what.c_str(), one_ms, one_ms / base);
    if (!two[i].empty()) {
      const double two_ms = median(two[i]);
      std::printf(" %8.3f ms %7.2fx %9.2fx", two_ms, two_ms / base, two_ms / one_ms);
    }
    std::printf("\n");
  }
  // Keep-failed against the same run without it (the last three figures
  // against the fourth and fifth from the end).
  const std::size_t n = figures.size();
  std::printf("keep-failed on vs off: %.2fx on the default threads, %.2fx on 1 thread\n",
              median(one[n - 2]) / median(one[n - 3]), median(one[n - 1]) / median(one[n - 4]));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_process();
  try {
    return bench(argc, argv);
  } catch (const Stopped&) {
    // Its reason is already written.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "suite_bench: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "suite_bench: unknown exception\n");
  }
  return 1;
}
