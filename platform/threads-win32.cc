// Named threads with a chosen stack reservation on Windows.
#include <windows.h>

#include <cstdint>
#include <exception>

#include "platform/threads.h"
#include "platform/threads_internal.h"
#include "platform/win32_internal.h"

namespace platform {

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

// SetThreadDescription exists from Windows 10 1607 on; older systems (and
// the MinGW headers) lack it, so it is looked up at run time.
void set_thread_name(const std::string& name) {
  using SetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const SetDescriptionFn set_description = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC fn = kernel ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetDescriptionFn>(reinterpret_cast<void (*)()>(fn));
  }();
  if (!set_description || name.empty()) return;
  // Success is any non-failing HRESULT (Wine answers 0x10000000, not S_OK);
  // a failure costs only the name in debuggers, so it is not reported.
  set_description(::GetCurrentThread(), win32::to_wide(name).c_str());
}

DWORD WINAPI thread_main(void* arg) noexcept {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  try {
    set_thread_name(start->name);
    start->body();
  } catch (...) {
    // The runner catches its own failures; anything escaping is a bug that
    // must not vanish with the thread.
    std::terminate();
  }
  return 0;
}

// Windows says nothing like "would block" at its thread limit: threads run
// out as memory, commit or (on Wine) handle-table space. Those answers are
// the limit; anything else is another failure.
bool is_thread_limit(DWORD code) {
  switch (code) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
    case ERROR_MAX_THRDS_REACHED:
    case ERROR_TOO_MANY_OPEN_FILES: return true;
    default: return false;
  }
}

}  // namespace

namespace detail {

void join_os_thread(std::uintptr_t handle) {
  const win32::Handle thread(reinterpret_cast<HANDLE>(handle));
  ::WaitForSingleObject(thread.get(), INFINITE);
}

bool OsThreadTraits::close(Value handle) noexcept {
  return win32::close_handle(reinterpret_cast<HANDLE>(handle), win32::HandleKind::kernel);
}

}  // namespace detail

Result<Thread> spawn_thread(const std::string& name, std::size_t stack_size,
                            std::function<void()> body) {
  // The system rounds the reservation up to its allocation granularity
  // (64 KiB); a size that cannot be rounded is no thread limit but an error.
  if (stack_size > SIZE_MAX - 0xFFFF)
    return win32::os_error(ERROR_INVALID_PARAMETER, "CreateThread");
  // Made first: nothing can throw once the thread runs.
  auto start = std::make_unique<Start>(Start{name, std::move(body)});
  auto impl = std::make_unique<Thread::Impl>();
  // The size is the reservation of address space, not memory committed up
  // front.
  win32::Handle handle(::CreateThread(nullptr, stack_size, thread_main, start.get(),
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!handle) {
    DWORD code = ::GetLastError();
    Error e = win32::os_error(code, "CreateThread");
    if (is_thread_limit(code)) e.kind = ErrorKind::would_block;
    return e;
  }
  (void)start.release();  // the thread owns it now
  impl->handle.reset(reinterpret_cast<std::uintptr_t>(handle.release()));
  return Thread(std::move(impl));
}

}  // namespace platform
