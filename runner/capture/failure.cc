#include "runner/capture/failure.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "runner/capture/capture.h"
#include "runner/core/env.h"
#include "runner/core/settings.h"
#include "runner/core/stream_locks.h"

namespace runner {
namespace {

enum class BacktraceStyle { off, short_style, full };

BacktraceStyle backtrace_style() {
  static const BacktraceStyle style = [] {
    auto value = read_setting(process_env(), settings::backtrace);
    if (!value || *value == "0") return BacktraceStyle::off;
    if (*value == "full") return BacktraceStyle::full;
    return BacktraceStyle::short_style;
  }();
  return style;
}

std::mutex& report_lock() {
  static std::mutex mu;
  return mu;
}

// Cleared by the first report that writes the note, so however many tests
// fail at once only one report of the process carries it.
std::atomic<bool> g_note_pending{true};

// Set on the thread that holds the report and standard-stream locks for good
// (the failure hook), so that its own report does not wait for them.
thread_local bool tl_holds_std_locks = false;

constexpr std::size_t single_write_limit = 512;

std::string hex(std::uintptr_t v) {
  char buf[2 + 2 * sizeof v + 1];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// "function", or "module+0xoffset" for a frame without a symbol; empty for
// an address outside every module, which shows as itself.
std::string frame_text(const platform::StackFrame& f) {
  if (!f.function.empty()) return f.function;
  if (f.module_offset && !f.module.empty()) return f.module + "+" + hex(*f.module_offset);
  return "";
}

// The return addresses of this thread's stack, innermost first, as the test
// caller marked itself; nullptr while no test caller is marked. The mark
// owns them (thread-local state stays trivially destructible; see
// current_capture).
thread_local const std::vector<std::uintptr_t>* tl_test_caller_stack = nullptr;

// Where a short backtrace ends: at the test caller's frame. The frames below
// it are the same as when it marked itself; its own return address has moved
// on from the mark to the test, so it is the innermost frame that differs.
// Addresses are compared, not frame counts, as how many frames the capture
// itself takes may vary with the build.
std::size_t test_caller_index(const std::vector<platform::StackFrame>& frames) {
  if (!tl_test_caller_stack) return frames.size();
  const auto& marked = *tl_test_caller_stack;
  std::size_t shared = 0;
  while (shared < marked.size() && shared < frames.size() &&
         frames[frames.size() - 1 - shared].address == marked[marked.size() - 1 - shared]) {
    ++shared;
  }
  if (shared == 0 || shared == marked.size() || shared == frames.size()) return frames.size();
  return frames.size() - shared - 1;
}

// `frames` start at the code that reported (see write_report).
std::string compose_backtrace(BacktraceStyle style,
                              const std::vector<platform::StackFrame>& frames) {
  std::size_t last = frames.size();
  // Short: up to where the runner called the test.
  if (style == BacktraceStyle::short_style) last = test_caller_index(frames);
  std::string text = "stack backtrace:\n";
  for (std::size_t i = 0; i < last; ++i) {
    const auto& f = frames[i];
    std::string index = std::to_string(i);
    text.append(index.size() < 4 ? 4 - index.size() : 0, ' ');
    text += index;
    text += ": ";
    const std::string name = frame_text(f);
    if (style == BacktraceStyle::full || name.empty()) text += hex(f.address);
    if (!name.empty()) {
      if (style == BacktraceStyle::full) text += " - ";
      text += name;
    }
    if (style == BacktraceStyle::full && !f.module.empty()) {
      text += "\n             at ";
      text += f.module;
    }
    text += '\n';
  }
  return text;
}

// Where the report goes: the capture target, or standard error. Standard
// error stops taking it once an interrupt has been sent, and the thread then
// gives up its locks and waits for the end, unless it holds the locks for
// good (an end of its own).
class Sink {
 public:
  Sink() : target_(current_capture()) {}
  void write(std::string_view bytes) {
    if (target_) {
      target_->append(bytes);
    } else if (tl_holds_std_locks) {
      (void)platform::write_std(platform::StdStream::err, bytes);
    } else {
      (void)write_std_until_interrupted(platform::StdStream::err, bytes);
    }
  }
  bool to_stderr() const { return !target_; }

 private:
  CaptureBuffer* target_;
};

bool backtrace_wanted() { return backtrace_style() != BacktraceStyle::off; }

// Writes the report. `report_stack`, when a backtrace is shown, is taken by
// the runner's entry point itself (fail or write_failure_report) without its
// own frame, so it starts at the code that reported and no frame of the
// reporting is shown; taken there and not deeper, as the helpers in between
// may or may not be inlined.
void write_report(const std::string& message, const SourcePos& pos,
                  const std::vector<platform::StackFrame>& report_stack);

void terminate_handler();

std::terminate_handler g_previous_terminate = nullptr;

}  // namespace

void write_failure_report(const std::string& message, const SourcePos& pos) {
  write_report(
      message, pos,
      backtrace_wanted() ? platform::capture_backtrace(1) : std::vector<platform::StackFrame>{});
}

namespace {

void write_report(const std::string& message, const SourcePos& pos,
                  const std::vector<platform::StackFrame>& report_stack) {
  std::string header = "\nthread '";
  header += current_thread_name();
  header += "' (";
  header += std::to_string(platform::current_thread_id());
  header += ") panicked at ";
  header += pos.file ? pos.file : "<unknown>";
  header += ':';
  header += std::to_string(pos.line);
  header += ':';
  header += std::to_string(pos.column);
  header += ":\n";

  // The one lock order: report, then standard error (then standard output).
  std::unique_lock<std::mutex> guard;
  std::unique_lock<std::mutex> err_guard;
  const GivenUpOnInterrupt given_up_report(guard);
  const GivenUpOnInterrupt given_up_err(err_guard);
  Sink sink;
  // Once an interrupt has been sent nothing more is reported: the sink's
  // first write to standard error finds it, and the thread waits for the end
  // without the locks.
  if (!tl_holds_std_locks) {
    guard = std::unique_lock<std::mutex>(report_lock());
    if (sink.to_stderr()) err_guard = std::unique_lock<std::mutex>(stderr_lock());
  }

  const std::size_t total = header.size() + message.size() + 1;
  if (total <= single_write_limit) {
    std::string text;
    text.reserve(total);
    text += header;
    text += message;
    text += '\n';
    sink.write(text);
  } else {
    sink.write(header);
    sink.write(message);
    sink.write("\n");
  }

  const BacktraceStyle style = backtrace_style();
  if (style == BacktraceStyle::off) {
    if (g_note_pending.exchange(false)) {
      std::string note = "note: run with `";
      note += settings::backtrace;
      note += "=1` environment variable to display a backtrace\n";
      sink.write(note);
    }
  } else {
    sink.write(compose_backtrace(style, report_stack));
  }
}

}  // namespace

TestCallerMark::TestCallerMark(std::vector<std::uintptr_t> stack)
    : stack_(std::move(stack)), previous_(tl_test_caller_stack) {
  tl_test_caller_stack = &stack_;
}

TestCallerMark::~TestCallerMark() { tl_test_caller_stack = previous_; }

TestCallerMark mark_test_caller() {
  std::vector<std::uintptr_t> stack;
  if (backtrace_style() == BacktraceStyle::short_style) {
    for (const platform::StackFrame& f : platform::capture_backtrace(0)) stack.push_back(f.address);
  }
  // Built in place (no copy or move): the thread-local pointer stays valid.
  return TestCallerMark(std::move(stack));
}

void fail(std::string message, SourcePos pos) {
  write_report(
      message, pos,
      backtrace_wanted() ? platform::capture_backtrace(1) : std::vector<platform::StackFrame>{});
  throw TestFailure(std::move(message), pos);
}

namespace {

// What a fatal failure says about itself, and where it was raised.
std::pair<std::string, SourcePos> fatal_report() {
  auto current = std::current_exception();
  if (!current) return {"the process was terminated", unknown_pos};
  try {
    std::rethrow_exception(current);
  } catch (const TestFailure& f) {
    return {f.message(), f.pos()};
  } catch (const std::exception& e) {
    return {e.what(), unknown_pos};
  } catch (...) {
    return {non_exception_message(platform::current_exception_type_name()), unknown_pos};
  }
}

void terminate_handler() {
  // Never released: no other thread may print after this point. Taken in the
  // order every report takes them, so a report in progress on another thread
  // finishes first instead of deadlocking with this one.
  report_lock().lock();
  stderr_lock().lock();
  stdout_lock().lock();
  tl_holds_std_locks = true;
  // The tools still running are ended and the homes removed as by an
  // interrupt, before anything is written: a write that blocks (a stalled
  // reader) must not keep them.
  platform::end_early();
  if (CaptureBuffer* target = current_capture()) {
    set_current_capture(nullptr);
    (void)platform::write_std(platform::StdStream::out, target->copy());
  }
  const auto [message, pos] = fatal_report();
  write_failure_report(message, pos);
  platform::end_console_output();
  std::abort();
}

}  // namespace

void install_failure_hook() { g_previous_terminate = std::set_terminate(terminate_handler); }

void remove_failure_hook() { std::set_terminate(g_previous_terminate); }

}  // namespace runner
