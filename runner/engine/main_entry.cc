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
#include "runner/cli/parse.h"
#include "runner/engine/entry.h"
#include "runner/engine/listing.h"
#include "runner/engine/run_driver.h"
#include "runner/engine/run_settings.h"
#include "runner/engine/scheduler.h"
#include "runner/reports/factory.h"
#include "runner/term/out_buffer.h"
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
  // Under the stream's lock, and not once an interrupt has been sent.
  (void)write_std_under(stderr_lock(), platform::StdStream::err, text);
}

// Through the one writer of standard output that takes its lock.
platform::Status write_out(std::string_view text) { return stdout_sink()(text); }

// The log file when one is asked for, created or truncated; none otherwise.
Result<std::optional<platform::FileWriter>> open_log(const RunOptions& opts) {
  if (!opts.logfile) return std::nullopt;
  auto file = platform::FileWriter::create(*opts.logfile);
  if (!file) return std::move(file).error();
  return std::move(file).value();
}

// The listing, then its exit status; an error ends it with the io-error line.
int list(const RunOptions& opts, const std::vector<TestDescriptor>& tests) {
  auto report = make_list_report(opts.format, make_terminal_writer());
  auto log = open_log(opts);
  Status listed = log ? list_tests(opts, tests, *report, log.value() ? &*log.value() : nullptr)
                      : Status(log.error());
  if (!listed) {
    write_err(io_error_line(listed.error()));
    return exit_failure;
  }
  return exit_success;
}

// The run with the report and the log open: whether every test passed, or
// the error that ended it. A runner stop ends the process from here.
Result<bool> run_with(const RunOptions& opts, const std::vector<TestDescriptor>& tests,
                      const RunConfig& config, Report& report, platform::FileWriter* log) {
  RunDriver driver(report, log);
  const auto start = platform::MonoClock::now();
  const Selection selection = select_for_run(opts, tests);
  RunEnd end = run_tests(opts, selection, driver, config);
  if (!end) {
    if (auto* stop = std::get_if<RunnerStop>(&end.error())) stop_runner(stop->message);
    return std::get<Error>(std::move(end).error());
  }
  driver.stats().exec_time =
      std::chrono::duration_cast<Duration>(platform::MonoClock::now() - start);
  const ReportGate gate;
  Result<bool> finished = report.run_finish(driver.stats());
  // The report is whole: what it names as kept may now outlive the run.
  if (finished.ok()) platform::settle_kept_dirs();
  return finished;
}

int run(const RunOptions& opts, const std::vector<TestDescriptor>& tests, const EnvFn& env) {
  auto threads = effective_thread_count(opts, env, platform::logical_processors());
  if (!threads) stop_runner(threads.error().message);

  // A fatal failure gets its report whether or not output is captured.
  install_failure_hook();
  if (!opts.nocapture) install_thread_start_hook();

  RunConfig config;
  config.threads = threads.value();
  config.stack_size = test_stack_size(env);

  const bool colour = colour_enabled(opts.color, opts.nocapture);
  auto report = make_run_report(opts, colour, config.threads > 1, make_terminal_writer());
  auto log = open_log(opts);
  Result<bool> passed =
      log ? run_with(opts, tests, config, *report, log.value() ? &*log.value() : nullptr)
          : log.error();

  remove_failure_hook();
  if (!passed.ok()) {
    write_err(io_error_line(passed.error()));
    return exit_failure;
  }
  return passed.value() ? exit_success : exit_failure;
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
  write_failure_report(std::string(message), SourcePos{project_relative(where.file_name()),
                                                       where.line(), where.column()});
  exit_process(exit_failure);
}

void end_what_tests_started() {
  // Never released: no report may follow once the end has begun, not even
  // from a test that fails because its tool was ended here. A writer stuck
  // on a stalled reader (a paused pager) must not keep the end from coming,
  // so the locks are waited for a second in all.
  const auto give_up = platform::MonoClock::now() + std::chrono::seconds(1);
  for (std::mutex* lock : {&report_gate(), &stderr_lock(), &stdout_lock()}) {
    while (!lock->try_lock() && platform::MonoClock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  platform::end_early();
  // The process ends without returning from main.
  platform::end_console_output();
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
