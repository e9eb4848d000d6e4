#include "runner/engine/run_test.h"

#include <cstdio>
#include <exception>

#include "runner/capture/capture.h"
#include "runner/capture/failure.h"
#include "runner/core/utf8.h"

namespace runner::engine {
namespace {

// Calls the closure once: a benchmark run as a test.
class OnceBencher final : public Bencher {
 public:
  void iter(void (*fn)(void*), void* ctx) override { fn(ctx); }
};

// Times batches of calls: enough calls per batch for about a millisecond,
// then a fixed number of batches, each kept as the time per call.
class MeasuringBencher final : public Bencher {
 public:
  void iter(void (*fn)(void*), void* ctx) override {
    using Clock = platform::MonoClock;
    constexpr int sample_count = 50;
    constexpr auto batch_target = std::chrono::milliseconds(1);
    std::uint64_t batch = 1;
    for (;;) {
      auto start = Clock::now();
      for (std::uint64_t i = 0; i < batch; ++i) fn(ctx);
      if (Clock::now() - start >= batch_target || batch >= (std::uint64_t{1} << 30)) break;
      batch *= 2;
    }
    samples.clear();
    for (int s = 0; s < sample_count; ++s) {
      auto start = Clock::now();
      for (std::uint64_t i = 0; i < batch; ++i) fn(ctx);
      samples.push_back((Clock::now() - start) / batch);
    }
  }
  std::vector<Duration> samples;
};

// Calls the test function and catches whatever leaves it. A TestFailure has
// written its report already; any other exception gets one here.
TestEnd call_test_function(const TestDescriptor& desc, Bencher* bencher) {
  const TestCallerMark mark = mark_test_caller();
  try {
    std::optional<std::string> failure_text;
    if (desc.bench_fn) {
      failure_text = desc.bench_fn(*bencher);
    } else if (desc.test_fn) {
      failure_text = desc.test_fn();
    }
    if (failure_text) return TextPayload{std::move(*failure_text)};
    return EndedOk{};
  } catch (TestFailure& failure) {
    return TextPayload{failure.take_message()};
  } catch (const std::exception& e) {
    std::string type = platform::current_exception_type_name();
    write_failure_report(type + ": " + e.what(), unknown_pos);
    return NonTextPayload{std::move(type)};
  } catch (...) {
    std::string type = platform::current_exception_type_name();
    write_failure_report(non_exception_message(type), unknown_pos);
    return NonTextPayload{std::move(type)};
  }
}

TestOutcome failed_with(std::string message) {
  TestOutcome o;
  o.kind = TestOutcome::Kind::failed_with_message;
  o.message = std::move(message);
  return o;
}

TestOutcome of_kind(TestOutcome::Kind kind) {
  TestOutcome o;
  o.kind = kind;
  return o;
}

std::string did_not_fail_message(const TestDescriptor& desc) {
  std::string m = "test did not panic as expected";
  if (desc.source_path && *desc.source_path) {
    m += " at ";
    m += desc.source_path;
    m += ':';
    m += std::to_string(desc.start_line);
    m += ':';
    m += std::to_string(desc.start_col);
  }
  return m;
}

bool is_test_entry(const TestJob& job) {
  return !job.desc->is_benchmark() || !job.bench_benchmarks;
}

}  // namespace

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char ch = next_utf8_char(text.substr(i));
    const std::string_view bytes = text.substr(i, ch.size);
    i += ch.size;
    switch (ch.code_point) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    // C0 and C1 control characters and DEL are escaped; everything else,
    // invalid bytes too, passes as it is.
    const char32_t code = ch.code_point;
    const bool control =
        ch.valid && (code < 0x20 || code == 0x7f || (code >= 0x80 && code <= 0x9f));
    if (!control) {
      out += bytes;
      continue;
    }
    char buf[12];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(code));
    out += buf;
  }
  out += '"';
  return out;
}

TestOutcome settle_outcome(const TestDescriptor& desc, const TestEnd& end,
                           const std::optional<TimeOptions>& time_options,
                           std::optional<Duration> exec_time) {
  using Kind = TestOutcome::Kind;
  const bool ended_ok = std::holds_alternative<EndedOk>(end);
  TestOutcome outcome;
  switch (desc.expect_failure) {
    case ExpectFailure::no: outcome = of_kind(ended_ok ? Kind::ok : Kind::failed); break;
    case ExpectFailure::yes:
      outcome = ended_ok ? failed_with(did_not_fail_message(desc)) : of_kind(Kind::ok);
      break;
    case ExpectFailure::yes_with_message: {
      const std::string expected = desc.expected_message ? desc.expected_message : "";
      if (ended_ok) {
        outcome = failed_with(did_not_fail_message(desc));
      } else if (const auto* text = std::get_if<TextPayload>(&end)) {
        outcome = text->text.find(expected) != std::string::npos
                      ? of_kind(Kind::ok)
                      : failed_with("panic did not contain expected string\n      panic message: " +
                                    quoted_literal(text->text) +
                                    "\n expected substring: " + quoted_literal(expected));
      } else {
        outcome = failed_with("expected panic with string value,\n found non-string value: `" +
                              std::get<NonTextPayload>(end).type_name +
                              "`\n     expected substring: " + quoted_literal(expected));
      }
      break;
    }
  }
  if (outcome.kind == Kind::ok && time_options && time_options->error_on_excess && exec_time &&
      time_options->is_critical(desc.kind, *exec_time)) {
    outcome = of_kind(Kind::time_limit);
  }
  return outcome;
}

void StartedTest::join_check(CompletedTest& record) {
  if (!thread_.joinable()) return;
  thread_.join();
  // No test reaches this today, and no test of ours can: after the send the
  // thread only drops its capture target, which cannot throw, and a failure
  // that could come later (on a thread the test started and left running, or
  // in a thread-local destructor) ends the process through the failure hook
  // instead, since C++ lets no exception out of a thread or a destructor.
  // It stays so that a failure after the send, should one become possible,
  // is never reported as the success already sent.
  if (failed_after_send_ && failed_after_send_->load() &&
      record.outcome.kind == TestOutcome::Kind::ok) {
    record.outcome = failed_with("panicked after reporting success");
  }
}

std::uint64_t keep_token_of(std::size_t number) { return std::uint64_t{number} + 1; }

CompletedTest run_test_here(const TestJob& job) {
  const TestDescriptor& desc = *job.desc;
  auto buffer = std::make_shared<CaptureBuffer>();
  CaptureBuffer* const previous = current_capture();
  if (job.capture) set_current_capture(buffer.get());
  // What the test keeps is tied to it, so that only a reported failure keeps.
  const std::uint64_t previous_token = platform::set_keep_token(keep_token_of(job.number));

  const bool measure = desc.is_benchmark() && job.bench_benchmarks;
  OnceBencher once;
  MeasuringBencher measuring;
  Bencher* bencher = measure ? static_cast<Bencher*>(&measuring) : &once;

  std::optional<platform::MonoClock::time_point> start;
  if (job.time_options) start = platform::MonoClock::now();
  TestEnd end = call_test_function(desc, bencher);
  std::optional<Duration> exec_time;
  if (start) exec_time = std::chrono::duration_cast<Duration>(platform::MonoClock::now() - *start);

  set_current_capture(previous);
  platform::set_keep_token(previous_token);

  CompletedTest record;
  record.number = job.number;
  record.desc = job.desc;
  if (measure) {
    record.outcome = std::holds_alternative<EndedOk>(end) ? of_kind(TestOutcome::Kind::bench)
                                                          : of_kind(TestOutcome::Kind::failed);
    record.outcome.bench_samples = std::move(measuring.samples);
  } else {
    record.outcome = settle_outcome(desc, end, job.time_options, exec_time);
  }
  record.exec_time = exec_time;
  // Taken, not copied: what a thread the test started writes later is lost
  // either way.
  record.stdout_bytes = buffer->take();
  return record;
}

Result<StartedTest> run_one_test(const TestJob& job, const std::shared_ptr<ResultChannel>& tx,
                                 const SpawnFn& spawn) {
  if ((is_test_entry(job) && !job.run_tests) || job.desc->ignore) {
    CompletedTest record;
    record.number = job.number;
    record.desc = job.desc;
    record.outcome = of_kind(TestOutcome::Kind::ignored);
    tx->send(std::move(record));
    return StartedTest{};
  }
  if (!is_test_entry(job)) {
    tx->send(run_test_here(job));
    return StartedTest{};
  }

  auto failed_after_send = std::make_shared<std::atomic<bool>>(false);
  const std::string name = job.desc->name;
  const std::size_t stack_size = job.stack_size;
  auto spawned = spawn(name, stack_size, [job, tx, failed_after_send] {
    set_current_thread_name(job.desc->name);
    bool sent = false;
    try {
      tx->send(run_test_here(job));
      sent = true;
      set_current_capture(nullptr);
    } catch (...) {
      if (!sent) throw;
      failed_after_send->store(true);
    }
  });
  if (spawned) return StartedTest(std::move(spawned).value(), std::move(failed_after_send));
  if (spawned.error().kind == platform::ErrorKind::would_block) {
    // At the thread limit the test runs here, on the coordinating thread.
    tx->send(run_test_here(job));
    return StartedTest{};
  }
  return std::move(spawned).error();
}

}  // namespace runner::engine
