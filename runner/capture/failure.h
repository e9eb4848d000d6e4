// A test failure: the message and the source position of the failed check.
// Raising one writes the failure report on the failing thread first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

struct SourcePos {
  const char* file;  // as recorded at build time, e.g. "tests\\hook_chain.cpp"
  std::size_t line;
  std::size_t column;
};

class TestFailure : public std::exception {
 public:
  TestFailure(std::string message, SourcePos pos) : message_(std::move(message)), pos_(pos) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  // The message, moved out (a large one is not copied once more).
  std::string take_message() noexcept { return std::move(message_); }
  const SourcePos& pos() const { return pos_; }

 private:
  std::string message_;
  SourcePos pos_;
};

// The report message for a thrown value that is not a std::exception.
inline std::string non_exception_message(std::string_view type_name) {
  return "exception of type `" + std::string(type_name) + "`";
}

// Writes the failure report (to the thread's capture target, else standard
// error) and throws TestFailure. The one way a test fails.
[[noreturn]] void fail(std::string message, SourcePos pos);

// Writes the failure report alone: "\nthread '<name>' (<id>) panicked at
// <file>:<line>:<col>:\n<message>\n", then the note (first report of the
// process only) or a backtrace, per the backtrace setting.
void write_failure_report(const std::string& message, const SourcePos& pos);

// The function that calls a test marks itself, on the test's thread, just
// before the call: while the mark lives, a short backtrace of a failure on
// that thread ends where the marker's frame begins, whatever its name.
class [[nodiscard]] TestCallerMark {
 public:
  TestCallerMark(const TestCallerMark&) = delete;
  TestCallerMark& operator=(const TestCallerMark&) = delete;
  ~TestCallerMark();

 private:
  friend TestCallerMark mark_test_caller();
  explicit TestCallerMark(std::vector<std::uintptr_t> stack);
  std::vector<std::uintptr_t> stack_;
  const std::vector<std::uintptr_t>* previous_;
};
// Captures the stack only when short backtraces are on. Marks nest: the
// innermost mark of the thread counts.
TestCallerMark mark_test_caller();

// The position shown for a failure that carries none: an exception other
// than TestFailure escaping a test, or a fatal failure. Such an exception
// fails the test like a TestFailure; its report reads "<type>: <what()>" for
// a std::exception and "exception of type `<type>`" otherwise, and for an
// expected-failure message it is a payload that is not text.
inline constexpr SourcePos unknown_pos{"<unknown>", 0, 0};

// The process-wide failure hook for failures that end the process (a
// terminate handler): it takes the report and standard-stream locks for good,
// writes the failing thread's captured bytes to standard output, then the
// failure report, then aborts. Installed while a run is in progress, whether
// or not output is captured.
void install_failure_hook();
void remove_failure_hook();

}  // namespace runner
