// What a Thread holds, and the two calls each OS makes on it; shared by the
// portable Thread members and the OS's spawn_thread.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// The OS's handle of a running thread, as an integer (pthread_t, HANDLE).
struct Thread::Impl {
  std::uintptr_t handle;
};

namespace detail {

// Waits for the thread to end, then releases its handle.
void join_os_thread(std::uintptr_t handle);
// Releases the handle; the thread runs on.
void detach_os_thread(std::uintptr_t handle);

}  // namespace detail
}  // namespace platform
