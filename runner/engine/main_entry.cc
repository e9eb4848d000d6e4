#include "runner/engine/main_entry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "runner/capture/capture.h"
#include "runner/capture/failure.h"
#include "runner/engine/entry.h"
#include "runner/engine/listing.h"
#include "runner/engine/run_driver.h"
#include "runner/engine/run_settings.h"
#include "runner/engine/scheduler.h"
#include "runner/reports/factory.h"
#include "runner/term/term.h"

namespace runner::engine {
namespace {

// The runner's own source positions, from the project root.
const char* project_relative(const char* file) {
  std::string_view f = file;
  auto at = f.rfind("runner/");
  return at == std::string_view::npos ? file : file + at;
}

void write_err(std::string_view text) {
  std::lock_guard<std::mutex> guard(stderr_lock());
  (void)platform::write_std(platform::StdStream::err, text);
}

platform::Status write_out(std::string_view text) {
  std::lock_guard<std::mutex> guard(stdout_lock());
  return platform::write_std(platform::StdStream::out, text);
}

std::optional<platform::FileWriter> open_log(const RunOptions& opts, std::optional<platform::Error>& error) {
  if (!opts.logfile) return std::nullopt;
  auto file = platform::FileWriter::create(*opts.logfile);
  if (!file) {
    error = file.error();
    return std::nullopt;
  }
  return std::move(file).value();
}

int list(const RunOptions& opts, const std::vector<TestDescriptor>& tests) {
  auto report = make_list_report(opts.format, make_terminal_writer());
  std::optional<platform::Error> error;
  auto log = open_log(opts, error);
  if (!error) {
    Status s = list_tests(opts, tests, *report, log ? &*log : nullptr);
    if (!s) error = s.error();
  }
  if (error) {
    write_err(io_error_line(*error));
    return exit_failure;
  }
  return exit_success;
}

int run(const RunOptions& opts, const std::vector<TestDescriptor>& tests, const EnvFn& env) {
  auto threads = effective_thread_count(opts, env, platform::logical_processors());
  if (auto* stop = std::get_if<RunnerStop>(&threads)) stop_runner(stop->message);

  // A fatal failure gets its report whether or not output is captured.
  install_failure_hook();
  if (!opts.nocapture) install_thread_start_hook();

  RunConfig config;
  config.threads = std::get<std::size_t>(threads);
  config.stack_size = test_stack_size();

  const bool colour = colour_enabled(opts.color, opts.nocapture);
  auto report = make_run_report(opts, colour, config.threads > 1, make_terminal_writer());
  std::optional<platform::Error> error;
  auto log = open_log(opts, error);
  bool succeeded = false;
  if (!error) {
    RunDriver driver(*report, log ? &*log : nullptr);
    const auto start = platform::MonoClock::now();
    const Selection selection = select_for_run(opts, tests);
    RunEnd end = run_tests(opts, selection, driver, config);
    if (auto* stop = std::get_if<RunnerStop>(&end)) stop_runner(stop->message);
    driver.stats().exec_time = std::chrono::duration_cast<Duration>(platform::MonoClock::now() - start);
    if (const Status& s = std::get<Status>(end); !s) {
      error = s.error();
    } else {
      auto finished = report->run_finish(driver.stats());
      if (!finished) {
        error = finished.error();
      } else {
        succeeded = finished.value();
      }
    }
  }

  remove_failure_hook();
  if (error) {
    write_err(io_error_line(*error));
    return exit_failure;
  }
  return succeeded ? exit_success : exit_failure;
}

}  // namespace

std::string io_error_line(const platform::Error& error) {
  std::string line = "error: io error when listing tests: ";
  line += error.kind_name();
  line += ": ";
  line += error.describe();
  line += '\n';
  return line;
}

int main_entry(const std::vector<std::string>& args, platform::ArgUnits units,
               const std::vector<TestDescriptor>& tests, const EnvFn& env) {
  ParseResult parsed = parse_args(args, env, units);
  if (auto* help = std::get_if<HelpText>(&parsed)) {
    if (platform::Status s = write_out(help->text); !s) {
      write_err(io_error_line(s.error()));
      return exit_failure;
    }
    return exit_success;
  }
  if (auto* error = std::get_if<OptionError>(&parsed)) {
    write_err("error: " + error->message + "\n");
    return exit_failure;
  }
  if (auto* stop = std::get_if<RunnerStop>(&parsed)) stop_runner(stop->message);

  const RunOptions& opts = std::get<RunOptions>(parsed);
  // Only a notice: a stream that fails here fails the report's writes next.
  if (opts.logfile) (void)write_out(logfile_warning);
  return opts.list ? list(opts, tests) : run(opts, tests, env);
}

void stop_runner(std::string_view message, std::source_location where) {
  set_current_capture(nullptr);
  write_failure_report(std::string(message),
                       SourcePos{project_relative(where.file_name()), where.line(), where.column()});
  exit_process(exit_failure);
}

void end_what_tests_started() {
  // Never released: no report may follow once the end has begun, not even
  // from a test that fails because its tool was ended here. A writer stuck
  // on a stalled reader (a paused pager) must not keep the end from coming,
  // so each lock is waited for a while only.
  for (std::mutex* lock : {&stderr_lock(), &stdout_lock()}) {
    const auto give_up = platform::MonoClock::now() + std::chrono::seconds(1);
    while (!lock->try_lock() && platform::MonoClock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  platform::end_early();
}

void exit_process(int status) {
  end_what_tests_started();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace runner::engine

namespace runner {

void test_main_static(const TestDescriptor* const* registry, std::size_t count) {
  set_current_thread_name("main");
  // Before any other thread starts; without the watch interrupts act as before.
  (void)platform::watch_interrupts(engine::end_what_tests_started);
  std::vector<TestDescriptor> tests;
  tests.reserve(count);
  for (std::size_t i = 0; i < count; ++i) tests.push_back(*registry[i]);
  const int status =
      engine::main_entry(platform::args(), platform::arg_units(), tests, process_env());
  if (status != engine::exit_success) engine::exit_process(status);
}

}  // namespace runner
