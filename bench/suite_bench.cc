// Times whole runs of the suite (on 1 thread, 2 threads and the default
// count), bare starts of a trivial program and of the tool, and bare
// `vorn hook-check` runs in a prepared sandbox, all in the same run, and
// shows each as a time per run and as a multiple of the bare start. The
// starts and tool runs are also timed shared by two threads, the floor that
// the suite's second thread is read against.
//
//   suite_bench [N]    (N runs of each, default 20)
#include "tests/hook_chain.cpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "runner/core/settings.h"

namespace {

constexpr const char* trivial_program = SUITE_BENCH_TRIVIAL;

// Mean wall time per call of `runs` calls of `once(thread)`, in
// milliseconds, the calls shared out between `threads` threads.
double mean_ms(int runs, const std::function<void(int)>& once, int threads = 1) {
  const auto start = platform::MonoClock::now();
  std::vector<platform::Thread> started;
  for (int t = 1; t < threads; ++t) {
    const int share = runs / threads + (t < runs % threads ? 1 : 0);
    auto spawned = platform::spawn_thread("bench", runner::settings::default_stack_size, [&once, share, t] {
      for (int i = 0; i < share; ++i) once(t);
    });
    if (!spawned) {
      std::fprintf(stderr, "suite_bench: %s\n", spawned.error().describe().c_str());
      std::exit(1);
    }
    started.push_back(std::move(spawned).value());
  }
  for (int i = 0; i < runs / threads + (0 < runs % threads ? 1 : 0); ++i) once(0);
  for (platform::Thread& t : started) t.join();
  const std::chrono::duration<double, std::milli> total = platform::MonoClock::now() - start;
  return total.count() / runs;
}

// Runs a child to its end; a run that cannot start or fails ends the bench,
// since its time would mean nothing.
void run_or_die(const platform::Command& cmd, std::string_view input, int expected_code) {
  auto ran = platform::run_process(cmd, input);
  if (!ran) {
    std::fprintf(stderr, "suite_bench: %s: %s\n", cmd.program.c_str(), ran.error().error.describe().c_str());
    std::exit(1);
  }
  const auto& out = ran.value();
  if (out.code != expected_code) {
    std::fprintf(stderr, "suite_bench: %s exited %d\n%s%s", cmd.program.c_str(), out.code.value_or(-1), out.out.c_str(),
                 out.err.c_str());
    std::exit(1);
  }
}

// A figure on one thread and, where there is one, shared by two.
struct Row {
  const char* what;
  double one_ms;
  std::optional<double> two_ms;
};

}  // namespace

int main(int argc, char** argv) {
  platform::init_process();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  const platform::Command bare{trivial_program, {}, {}};
  const auto start_bare = [&](int) { run_or_die(bare, "", 0); };
  const platform::Command tool{vorn_exe(), {"help"}, {}};
  const auto start_tool = [&](int) { run_or_die(tool, "", 0); };

  // One sandbox per thread: the tool marks the agent busy and reads its
  // perch each time.
  std::vector<SandboxHome> homes;
  std::vector<platform::Command> checks;
  for (int t = 0; t < 2; ++t) {
    homes.push_back(make_sandbox_home());
    make_perch(homes.back().path(), "bench-agent", "test-session-bench-001");
    platform::Command check = hook_command(homes.back().path());
    check.args = {"hook-check"};
    check.env.emplace_back("VORN_SESSION_ID", "test-session-bench-001");
    checks.push_back(std::move(check));
  }
  const std::string payload = hook_payload("test-session-bench-001", std::nullopt);
  const auto run_check = [&](int t) { run_or_die(checks[static_cast<std::size_t>(t)], payload, 0); };

  const auto suite_on = [](std::vector<std::string> args) {
    return [cmd = platform::Command{SUITE_BENCH_SUITE_EXE, std::move(args), {}}](int) { run_or_die(cmd, "", 0); };
  };
  const unsigned processors = platform::logical_processors();
  const std::string default_threads =
      "whole suite, 7 tests, default (" + std::to_string(processors) + ")";

  // Each figure on one thread right before the same on two, so that load
  // from elsewhere on the machine shifts both alike.
  const std::vector<Row> rows = {
      {"bare process start (" SUITE_BENCH_TRIVIAL_NAME ")", mean_ms(runs, start_bare),
       mean_ms(runs, start_bare, 2)},
      {"bare start of the tool (vorn help)", mean_ms(runs, start_tool), mean_ms(runs, start_tool, 2)},
      {"vorn hook-check, prepared sandbox", mean_ms(runs, run_check), mean_ms(runs, run_check, 2)},
      {"whole suite, 7 tests, 1 thread", mean_ms(runs, suite_on({"--test-threads", "1"})),
       mean_ms(runs, suite_on({"--test-threads", "2"}))},
      {default_threads.c_str(), mean_ms(runs, suite_on({})), std::nullopt},
  };

  const double base = rows.front().one_ms;
  std::printf("%d runs each; per run, and as a multiple of the bare start on 1 thread\n", runs);
  std::printf("2 threads: the same runs shared by two threads (the suite: --test-threads 2)\n");
  std::printf("%-40s %11s %8s %11s %8s %10s\n", "", "1 thread", "", "2 threads", "", "2 vs 1");
  for (const Row& r : rows) {
    std::printf("%-40s %8.3f ms %7.2fx", r.what, r.one_ms, r.one_ms / base);
    if (r.two_ms) std::printf(" %8.3f ms %7.2fx %9.2fx", *r.two_ms, *r.two_ms / base, *r.two_ms / r.one_ms);
    std::printf("\n");
  }
  return 0;
}
