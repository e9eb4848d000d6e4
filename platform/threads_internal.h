// What the portable and the OS files of threads share; not part of the
// platform interface.
#pragma once

#include <cstdint>

#include "platform/threads.h"

namespace platform {

// The OS's handle of a running thread, as an integer (pthread_t, HANDLE).
struct Thread::Impl {
  std::uintptr_t handle;
};

namespace detail {

// OS part: waits for the thread to end, then releases its handle.
void join_os_thread(std::uintptr_t handle);
// OS part: releases the handle; the thread runs on.
void detach_os_thread(std::uintptr_t handle);

}  // namespace detail

}  // namespace platform
