// Ctrl-C, Ctrl-Break and closing the console: the system already calls a
// console control handler on a thread of its own, so what runs before the
// end is ordinary code there, never an interrupted one.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/interrupts.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

// The exit status a process ended by Ctrl-C has.
constexpr UINT control_c_exit = 0xC000013A;

// Set as soon as the system calls the handler for an interrupt.
std::atomic<bool> g_interrupted{false};

std::function<void()>& before_end_action() {
  static auto* const action = new std::function<void()>;
  return *action;
}

// Called by the system, so nothing may escape it: whatever the action
// throws, the process ends as the interrupt ends it.
BOOL WINAPI on_control(DWORD event) noexcept {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: break;
    default: return FALSE;  // log-off and shut-down: the system's own handling
  }
  g_interrupted.store(true, std::memory_order_release);
  // A second event waits here until the first has run the action; the
  // process ends before it returns.
  static std::once_flag once;
  try {
    std::call_once(once, [] {
      try {
        if (before_end_action()) before_end_action()();
      } catch (...) {
        // Ends below all the same; a second event must not run it again.
      }
    });
  } catch (...) {
  }
  ::ExitProcess(control_c_exit);  // never returns, so nothing is answered
}

}  // namespace

bool interrupt_pending() noexcept { return g_interrupted.load(std::memory_order_acquire); }

Status watch_interrupts(std::function<void()> before_end) {
  before_end_action() = std::move(before_end);
  if (!::SetConsoleCtrlHandler(on_control, TRUE)) return last_error("SetConsoleCtrlHandler");
  return Status::success();
}

}  // namespace platform
