// What the portable files and each OS's files share; not part of the
// platform interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace platform {

// The OS's handle of a running thread, as an integer (pthread_t, HANDLE).
struct Thread::Impl {
  std::uintptr_t handle;
};

// The open file of a FileWriter: the OS's handle as an integer (a
// descriptor, a HANDLE; -1 while none is open) and the path its errors name.
struct FileWriter::File {
  explicit File(std::string file_path) : path(std::move(file_path)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // OS part: closes the handle
  std::intptr_t handle = -1;
  std::string path;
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

}  // namespace detail
}  // namespace platform
