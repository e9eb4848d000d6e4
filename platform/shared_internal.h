// What the portable files and each OS's files share; not part of the
// platform interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// The refusals of read_regular_file, the same on every OS.
inline Error not_a_regular_file(const std::string& path) {
  return Error{ErrorKind::invalid_data, "open", path, 0, "not a regular file"};
}
inline Error larger_than(const std::string& path, std::size_t max_bytes) {
  return Error{ErrorKind::invalid_data, "open", path, 0,
               "larger than " + std::to_string(max_bytes) + " bytes"};
}

// How far read_regular_file reads: one byte past the limit, which is enough
// to know a file that grew while it was read is too large; the largest
// limit has no byte past it and is read up to.
inline std::size_t one_past(std::size_t max_bytes) {
  return max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
}

// A write that the OS accepted but that took no byte of a non-empty buffer.
inline Error failed_to_write_whole(const char* call, const std::string& path = {}) {
  return Error{ErrorKind::write_zero, call, path, 0, "failed to write whole buffer"};
}

// Appends `n` bytes to one output of a run unless that would take it past
// `max`: then nothing is appended and the answer is false. The string's room
// grows as usual but never past `max`, so a bounded output never holds
// twice its bound.
inline bool append_within(std::string& sink, const char* data, std::size_t n, std::size_t max) {
  if (n > max || sink.size() > max - n) return false;
  const std::size_t needed = sink.size() + n;
  if (needed > sink.capacity()) {
    const std::size_t doubled = sink.capacity() > max / 2 ? max : sink.capacity() * 2;
    sink.reserve(doubled < needed ? needed : doubled);
  }
  sink.append(data, n);
  return true;
}

// The failures of a run ended at one of its limits.
inline ProcessError output_limit_error(StdStream stream, std::size_t max,
                                       const std::string& program) {
  return ProcessError{
      ProcessStage::output_limit,
      Error{ErrorKind::other, "read", program, 0,
            std::string(stream == StdStream::out ? "standard output" : "standard error") +
                " passed its bound of " + std::to_string(max) + " bytes"},
      stream};
}
inline ProcessError time_limit_error(const std::string& program) {
  return ProcessError{ProcessStage::time_limit,
                      Error{ErrorKind::other, "wait", program, 0, "still running at its deadline"},
                      std::nullopt};
}

}  // namespace detail
}  // namespace platform
