// The print facility, capture targets across threads, and the failure
// report's layout.
#include <gtest/gtest.h>

#include <string>

#include "runner/capture/capture.h"
#include "runner/capture/failure.h"

namespace {

using runner::CaptureBuffer;

// Makes `target` the calling thread's capture target for a scope.
struct Captured {
  std::shared_ptr<CaptureBuffer> buffer = std::make_shared<CaptureBuffer>();
  Captured() { runner::set_current_capture(buffer.get()); }
  ~Captured() { runner::set_current_capture(nullptr); }
};

// The report without the note, which only the first report of the process
// carries.
std::string without_note(std::string text) {
  const std::string note =
      "note: run with `HOOKRUN_BACKTRACE=1` environment variable to display a backtrace\n";
  if (text.size() >= note.size() &&
      text.compare(text.size() - note.size(), note.size(), note) == 0) {
    text.resize(text.size() - note.size());
  }
  return text;
}

std::string header(const std::string& name, std::uint64_t id, const std::string& where) {
  return "\nthread '" + name + "' (" + std::to_string(id) + ") panicked at " + where + ":\n";
}

TEST(Capture, PrintsAndReportsGoToTheTarget) {
  runner::set_current_thread_name("capture_test");
  Captured c;
  runner::print_out("out ");
  runner::print_err("err ");
  try {
    runner::fail("bad value", {"tests\\x.cc", 10, 4});
  } catch (const runner::TestFailure& f) {
    EXPECT_EQ(f.message(), "bad value");
    EXPECT_EQ(f.pos().line, 10u);
  }
  EXPECT_EQ(without_note(c.buffer->copy()),
            "out err " + header("capture_test", platform::current_thread_id(), "tests\\x.cc:10:4") +
                "bad value\n");
}

TEST(Capture, LongReportsStayWhole) {
  // Past the 512 bytes of a single write the report goes out in pieces,
  // still complete and in order.
  runner::set_current_thread_name("capture_test");
  const std::string message(2000, 'm');
  Captured c;
  runner::write_failure_report(message, {"f.cc", 1, 2});
  EXPECT_EQ(without_note(c.buffer->copy()),
            header("capture_test", platform::current_thread_id(), "f.cc:1:2") + message + "\n");
}

TEST(Capture, ScopedThreadsInheritTheTargetOnceTheHookIsInstalled) {
  runner::install_thread_start_hook();
  Captured c;
  std::uint64_t helper_id = 0;
  {
    runner::ScopedThread helper([&] {
      helper_id = platform::current_thread_id();
      runner::print_out("helper ");
      // A thread started by a started thread inherits too.
      runner::ScopedThread nested([] { runner::print_out("nested "); });
      nested.join();
      runner::write_failure_report("from a helper", runner::unknown_pos);
    });
  }  // joined here
  EXPECT_EQ(without_note(c.buffer->copy()),
            "helper nested " + header("<unnamed>", helper_id, "<unknown>:0:0") + "from a helper\n");
}

}  // namespace
