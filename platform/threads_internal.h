// What the portable and the OS files of threads share; not part of the
// platform interface.
#pragma once

#include <cstdint>

#include "platform/threads.h"
#include "platform/unique_handle.h"

namespace platform {

namespace detail {

// A running thread's OS handle carried as an integer, so this header holds
// no OS type: a pthread_t, or a HANDLE. Giving it back detaches the thread,
// which runs on. 0 is no thread: glibc's and musl's pthread_t is the
// address of the thread's own block, and CreateThread answers null only
// when it fails.
struct OsThreadTraits {
  using Value = std::uintptr_t;
  static constexpr Value empty() noexcept { return 0; }
  static constexpr bool is_open(Value handle) noexcept { return handle != 0; }
  static bool close(Value handle) noexcept;  // OS part: detaches
};

// OS part: waits for the thread to end, then gives its handle back.
void join_os_thread(std::uintptr_t handle);

}  // namespace detail

struct Thread::Impl {
  UniqueHandle<detail::OsThreadTraits> handle;
};

}  // namespace platform
