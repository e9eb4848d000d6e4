// Stack backtraces on Windows: return addresses with their module and offset.
#include <windows.h>

#include "platform/win32_internal.h"

namespace platform {
namespace {

// The module holding `address` and the address's offset in it.
void locate(std::uintptr_t address, StackFrame& frame) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module))
    return;
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH);
  if (n != 0 && n < MAX_PATH) frame.module = win32::to_utf8_lossy(std::wstring_view(path, n));
  frame.module_offset = address - reinterpret_cast<std::uintptr_t>(module);
}

}  // namespace

// Function names would need debug information that the system's symbol
// reader understands (PDB); MinGW builds carry DWARF, so frames keep module
// and offset, which a symbolizer maps back offline.
std::vector<StackFrame> capture_backtrace(std::size_t skip) {
  // Older systems limit skip + captured frames to below 63.
  constexpr ULONG max_frames = 62;
  void* addresses[max_frames];
  ULONG to_skip = skip + 1 >= max_frames ? max_frames : static_cast<ULONG>(skip + 1);
  USHORT n = ::RtlCaptureStackBackTrace(to_skip, max_frames - to_skip, addresses, nullptr);
  std::vector<StackFrame> frames;
  frames.reserve(n);
  for (USHORT i = 0; i < n; ++i) {
    StackFrame frame;
    frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    locate(frame.address, frame);
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace platform
