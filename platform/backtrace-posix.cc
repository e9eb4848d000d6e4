// Stack backtraces: the return addresses and what the C library can tell
// of each (see linux.cc).
#include "platform/backtrace.h"
#include "platform/posix_internal.h"

namespace platform {

StackFrame frame_at(std::uintptr_t address) {
  StackFrame frame;
  frame.address = address;
  if (address == 0) return frame;
  // Only looked up among the modules, never followed.
  void* one[] = {reinterpret_cast<void*>(address)};  // NOLINT(performance-no-int-to-ptr)
  posix::describe_addresses(one, 1, &frame);
  return frame;
}

std::vector<StackFrame> capture_backtrace(std::size_t skip) {
  constexpr int max_frames = 128;
  void* addresses[max_frames];
  int n = posix::stack_addresses(addresses, max_frames);
  // The caller's frame is the one that returns where this call returns to:
  // found by its address, because a tool that wraps backtrace() (a
  // sanitizer's interceptor) puts frames of its own in front of ours.
  void* const caller = __builtin_return_address(0);
  int first = 1;
  for (int i = 0; i < n; ++i) {
    if (addresses[i] == caller) {
      first = i;
      break;
    }
  }
  std::vector<StackFrame> frames;
  for (int i = first + static_cast<int>(skip); i < n && addresses[i]; ++i) {
    StackFrame frame;
    frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    frames.push_back(std::move(frame));
  }
  if (!frames.empty())
    posix::describe_addresses(addresses + first + skip, static_cast<int>(frames.size()),
                              frames.data());
  return frames;
}

}  // namespace platform
