// Output capture: a per-thread capture target, the print facility that
// honours it, and a way to start threads that inherit it.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "runner/core/stream_locks.h"

namespace runner {

// One test's captured bytes; appended under its own lock. Owned by a
// std::shared_ptr, so that a ScopedThread can share it.
class CaptureBuffer : public std::enable_shared_from_this<CaptureBuffer> {
 public:
  void append(std::string_view bytes);
  std::string copy() const;
  // The bytes so far, moved out: the buffer is empty afterwards.
  std::string take();

 private:
  mutable std::mutex mu_;
  std::string bytes_;
};

// The calling thread's capture target (nullptr when none). The thread keeps
// only a plain pointer: under MinGW-w64's threads on Wine, thread-local
// objects that need destroying corrupt the heap or hang the exit. Whoever
// sets a target keeps it alive until it sets another one.
CaptureBuffer* current_capture();
void set_current_capture(CaptureBuffer* target);

// The program's print facility: to the current capture target when there is
// one, else straight to the standard stream. Write errors are ignored here.
void print_out(std::string_view text);
void print_err(std::string_view text);

// The thread's name as the failure report shows it: the test's name on a
// test thread, "main" on the coordinating thread, "<unnamed>" otherwise.
// The name is not copied (see current_capture): it must stay as it is while
// it is the thread's name, as a literal or a test descriptor's name does.
std::string_view current_thread_name();
void set_current_thread_name(std::string_view name);

// Starts a thread that begins with the starting thread's capture target
// (when the thread-start hook is installed) and its keep token. Unnamed.
class ScopedThread {
 public:
  explicit ScopedThread(std::function<void()> body);
  ScopedThread(ScopedThread&&) noexcept = default;
  // Joins. A failure of the body that join() did not hand on ends the
  // process (through the failure hook when it is installed).
  ~ScopedThread();
  // Waits for the body, then rethrows whatever left it (a TestFailure from a
  // check on the helper thread), so that the test fails as usual.
  void join();

 private:
  platform::Thread thread_;
  std::shared_ptr<std::exception_ptr> failure_;
};

// Thread-start hook: once installed (capture on), a ScopedThread begins with
// the capture target of the thread that starts it. Stays for the process.
void install_thread_start_hook();

}  // namespace runner
