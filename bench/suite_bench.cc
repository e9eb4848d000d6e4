// Times whole runs of the suite, bare `vorn hook-check` runs in a prepared
// sandbox and bare starts of a trivial program, all in the same run, and
// shows each as a time per run and as a multiple of the bare start.
//
//   suite_bench [N]    (N runs of each, default 20)
#include "tests/hook_chain.cpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr const char* trivial_program = SUITE_BENCH_TRIVIAL;

// Mean wall time of `runs` calls of `once`, in milliseconds.
double mean_ms(int runs, const std::function<void()>& once) {
  const auto start = platform::MonoClock::now();
  for (int i = 0; i < runs; ++i) once();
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

}  // namespace

int main(int argc, char** argv) {
  platform::init_process();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  const platform::Command bare{trivial_program, {}, {}};
  const double bare_ms = mean_ms(runs, [&] { run_or_die(bare, "", 0); });

  const SandboxHome home = make_sandbox_home();
  make_perch(home.path(), "bench-agent", "test-session-bench-001");
  platform::Command check = hook_command(home.path());
  check.args = {"hook-check"};
  check.env.emplace_back("VORN_SESSION_ID", "test-session-bench-001");
  const std::string payload = hook_payload("test-session-bench-001", std::nullopt);
  const double check_ms = mean_ms(runs, [&] { run_or_die(check, payload, 0); });

  const platform::Command suite{SUITE_BENCH_SUITE_EXE, {}, {}};
  const double suite_ms = mean_ms(runs, [&] { run_or_die(suite, "", 0); });

  std::printf("%d runs each\n", runs);
  std::printf("%-34s %9.3f ms/run %9.2fx\n", "bare process start (" SUITE_BENCH_TRIVIAL_NAME ")", bare_ms, 1.0);
  std::printf("%-34s %9.3f ms/run %9.2fx\n", "vorn hook-check, prepared sandbox", check_ms, check_ms / bare_ms);
  std::printf("%-34s %9.3f ms/run %9.2fx\n", "whole suite, 7 tests", suite_ms, suite_ms / bare_ms);
  return 0;
}
