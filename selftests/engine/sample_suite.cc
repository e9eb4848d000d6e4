// A small suite of our own, run as a child by the process-level tests. The
// registry is chosen by HOOK_SAMPLE_REGISTRY; the arguments go to the runner.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runner/capture/capture.h"
#include "runner/capture/failure.h"
#include "runner/core/stream_locks.h"
#include "runner/engine/entry.h"

namespace {

using runner::TestDescriptor;
using Fn = runner::TestFn;

std::optional<std::string> passes() {
  runner::print_out("printed by a passing test\n");
  return std::nullopt;
}

std::optional<std::string> fails() {
  runner::print_out("printed before failing\n");
  runner::fail("sample failure", {"sample\\suite.cc", 7, 5});
}

// Non-ASCII text in the captured output and in the failure message.
std::optional<std::string> prints_unicode() {
  runner::print_out("caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\n");
  runner::fail("unicode failure \xE4\xB8\xAD \xF0\x9F\x98\x80", {"sample\\suite.cc", 11, 5});
}

// Several tests fail at the same moment: each waits until all have arrived.
constexpr int together_count = 6;
std::atomic<int> together_arrived{0};
std::optional<std::string> fails_together() {
  together_arrived.fetch_add(1);
  while (together_arrived.load() < together_count) std::this_thread::yield();
  runner::fail("failed together", {"sample\\suite.cc", 9, 5});
}

std::optional<std::string> blocks_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Two tests that keep a folder each (a temporary directory, kept as a failed
// test's sandbox home is) and go on only once both have kept theirs; then
// one fails and the other fails too or blocks. Fail fast reports one of
// them, and only what that one kept may stay.
std::atomic<int> kept_count{0};
void keep_a_folder() {
  auto dir = platform::create_temp_dir();
  if (!dir) runner::fail("create_temp_dir: " + dir.error().describe(), {"sample\\suite.cc", 13, 5});
  if (!platform::keep_dir(dir.value()))
    runner::fail("keep_dir refused", {"sample\\suite.cc", 13, 5});
  runner::print_out("kept " + dir.value() + "\n");
  kept_count.fetch_add(1);
  while (kept_count.load() < 2) std::this_thread::yield();
}

std::optional<std::string> keeps_then_fails() {
  keep_a_folder();
  runner::fail("failed after keeping", {"sample\\suite.cc", 13, 5});
}

std::optional<std::string> keeps_then_blocks() {
  keep_a_folder();
  blocks_forever();
  return std::nullopt;
}

// A failure that cannot be caught per test ends the process.
std::optional<std::string> terminates() {
  runner::print_out("captured before the fatal failure\n");
  std::terminate();
}

// A fatal failure while the test owns a temporary directory, whose path it
// prints first (to standard output when not captured).
std::optional<std::string> terminates_owning_a_dir() {
  auto dir = platform::create_temp_dir();
  if (!dir) return dir.error().describe();
  runner::print_out("owns " + dir.value() + "\n");
  std::terminate();
}

// A fatal failure while another thread's report waits for standard error:
// the failure hook must wait for that report rather than hold standard error
// while the report holds the report lock. The pauses only give the threads
// time to queue up in the order that used to deadlock; nothing depends on
// them once every lock is taken in one order.
std::optional<std::string> terminates_during_a_report() {
  using namespace std::chrono_literals;
  std::unique_lock<std::mutex> err(runner::stderr_lock());
  std::thread fatal([] { std::terminate(); });
  std::this_thread::sleep_for(100ms);
  std::thread reporting([] {
    runner::write_failure_report("reported while another thread fails",
                                 {"sample\\suite.cc", 11, 5});
  });
  std::this_thread::sleep_for(100ms);
  err.unlock();
  fatal.join();
  reporting.join();
  return std::nullopt;
}

// A helper thread's failure that nothing joins ends the process (the helper
// is destroyed unjoined); the fatal report says what the failure was: a
// failed check, an exception or another thrown value.
std::optional<std::string> loses_a_check() {
  runner::ScopedThread helper([] {
    runner::fail("lost on a helper", {"sample\\suite.cc", 15, 5});
  });
  return std::nullopt;
}

std::optional<std::string> loses_an_exception() {
  runner::ScopedThread helper([] { throw std::runtime_error("thrown on a helper"); });
  return std::nullopt;
}

std::optional<std::string> loses_a_value() {
  runner::ScopedThread helper([] { throw 42; });
  return std::nullopt;
}

// One of many: prints a line naming its thread, so that each test's captured
// output shows whose capture target and name the thread had.
std::optional<std::string> prints_its_name() {
  runner::print_out("printed by " + std::string(runner::current_thread_name()) + "\n");
  return std::nullopt;
}

// 8 MiB of output, then a failure: its report is large.
constexpr std::size_t large_output = 8u << 20;
std::optional<std::string> prints_a_lot_then_fails() {
  const std::string line(63, 'x');
  std::string text;
  text.reserve(large_output);
  while (text.size() < large_output) text += line + "\n";
  runner::print_out(text);
  runner::fail("failed after printing a lot", {"sample\\suite.cc", 15, 5});
}

TestDescriptor make(const char* name, Fn fn) {
  TestDescriptor d;
  d.name = name;
  d.source_path = "sample\\suite.cc";
  d.start_line = 1;
  d.start_col = 4;
  d.end_line = 1;
  d.end_col = 4 + std::char_traits<char>::length(name);
  d.kind = runner::TestKind::integration;
  d.test_fn = fn;
  return d;
}

std::vector<TestDescriptor> registry_named(const std::string& name) {
  if (name == "empty") return {};
  if (name == "one") return {make("only_test", passes)};
  if (name == "unicode") return {make("prints_unicode", prints_unicode)};
  if (name == "mixed")
    return {make("a_passes", passes), make("b_fails", fails), make("c_passes", passes)};
  if (name == "fail_fast") {
    // The blocked test is started first, so with two threads it is still
    // running when the failure stops the run.
    return {make("a_blocks_forever", blocks_forever), make("b_fails", fails),
            make("c_never_started", passes), make("d_never_started", passes)};
  }
  if (name == "keep_one_blocks")
    return {make("a_keeps_then_fails", keeps_then_fails),
            make("b_keeps_then_blocks", keeps_then_blocks)};
  if (name == "keep_both_fail")
    return {make("a_keeps_then_fails", keeps_then_fails),
            make("b_keeps_then_fails", keeps_then_fails)};
  if (name == "together") {
    std::vector<TestDescriptor> tests;
    static const char* names[together_count] = {"t0", "t1", "t2", "t3", "t4", "t5"};
    for (const char* n : names) tests.push_back(make(n, fails_together));
    return tests;
  }
  if (name == "many") {
    // HOOK_SAMPLE_COUNT tests (default 300), named in registry order.
    const std::size_t count = std::stoul(platform::get_env("HOOK_SAMPLE_COUNT").value_or("300"));
    static std::vector<std::string> names;
    const std::size_t width = std::to_string(count).size();
    for (std::size_t i = 0; i < count; ++i) {
      std::string digits = std::to_string(i);
      names.push_back("many_" + std::string(width - digits.size(), '0') + digits);
    }
    std::vector<TestDescriptor> tests;
    tests.reserve(names.size());
    for (const std::string& n : names) tests.push_back(make(n.c_str(), prints_its_name));
    return tests;
  }
  if (name == "large_report") return {make("a_prints_a_lot_then_fails", prints_a_lot_then_fails)};
  if (name == "fatal") return {make("a_terminates", terminates)};
  if (name == "fatal_owning_dir")
    return {make("a_terminates_owning_a_dir", terminates_owning_a_dir)};
  if (name == "fatal_during_report")
    return {make("a_terminates_during_a_report", terminates_during_a_report)};
  if (name == "fatal_lost_check") return {make("a_loses_a_check", loses_a_check)};
  if (name == "fatal_lost_exception") return {make("a_loses_an_exception", loses_an_exception)};
  if (name == "fatal_lost_value") return {make("a_loses_a_value", loses_a_value)};
  return {make("a_passes", passes), make("b_passes", passes), make("c_passes", passes)};
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_process();
  platform::init_args(argc, argv);
  static const std::vector<TestDescriptor> tests =
      registry_named(platform::get_env("HOOK_SAMPLE_REGISTRY").value_or("pass"));
  std::vector<const TestDescriptor*> registry;
  registry.reserve(tests.size());
  for (const TestDescriptor& d : tests) registry.push_back(&d);
  runner::test_main_static(registry.data(), registry.size());
  return 0;
}
