// Stack backtraces on Windows: return addresses with their module and
// offset.
#include <windows.h>

#include "platform/backtrace.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

// The size of a loaded module's image, from its own headers.
std::uintptr_t image_size(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.SizeOfImage;
}

// The start of the function that holds `address`, from the unwind tables; 0
// when none covers it.
std::uintptr_t function_start(std::uintptr_t address) {
  DWORD64 image_base = 0;
  PRUNTIME_FUNCTION entry = ::RtlLookupFunctionEntry(address, &image_base, nullptr);
  return entry ? static_cast<std::uintptr_t>(image_base) + entry->BeginAddress : 0;
}

// ntdll's RtlUserThreadStart calls every thread's entry, the first one's
// too: nothing on the stack beyond it is a frame. 0 when it cannot be found.
std::uintptr_t thread_start_function() {
  static const std::uintptr_t start = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    FARPROC fn = ntdll ? ::GetProcAddress(ntdll, "RtlUserThreadStart") : nullptr;
    return fn ? function_start(reinterpret_cast<std::uintptr_t>(fn)) : 0;
  }();
  return start;
}

// Whether the return address `address` lies in the thread's start. A return
// address can be the first byte after its function, so the byte before it is
// looked up.
bool is_thread_start(std::uintptr_t address) {
  const std::uintptr_t start = thread_start_function();
  return start != 0 && function_start(address - 1) == start;
}

}  // namespace

StackFrame frame_at(std::uintptr_t address) {
  StackFrame frame;
  frame.address = address;
  // GetModuleHandleExW takes a null "address" for the program's own name.
  if (address == 0) return frame;
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(address), &module))
    return frame;
  // Believed only for an address inside the module's image.
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  if (address < base || address - base >= image_size(module)) return frame;
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH);
  if (n != 0 && n < MAX_PATH) frame.module = win32::to_utf8_lossy(std::wstring_view(path, n));
  frame.module_offset = address - base;
  return frame;
}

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
  // The walk can go on past the thread's start (Wine's does), reading
  // whatever lies there as return addresses: it ends at the first zero or
  // with the start's own frame.
  for (USHORT i = 0; i < n; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    if (address == 0) break;
    frames.push_back(frame_at(address));
    if (is_thread_start(address)) break;
  }
  return frames;
}

}  // namespace platform
