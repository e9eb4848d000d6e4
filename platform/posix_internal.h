// Helpers shared by the POSIX files of the platform layer; not part of the
// platform interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform::posix {

// The size of one read from a file or pipe. Read buffers live on the heap,
// never on the stack: test threads may run with small stacks.
inline constexpr std::size_t read_chunk = 64 * 1024;

// Appends what `fd` holds to `sink` until its end, or until `sink` holds
// `limit` bytes; interrupted reads are retried. Errors name `path`.
Status read_to_end(int fd, std::string& sink, std::size_t limit, const std::string& path);

// An Error for an errno value, with the system's text.
Error os_error(int code, std::string call, std::string path = {});

// Writes every byte to `fd`, retrying interrupted and partial writes. A write
// to a closed pipe fails with broken_pipe and never raises SIGPIPE, whether or
// not the process ignores it. A write that accepts no byte is write_zero.
Status write_all(int fd, std::string_view bytes, const char* call, const std::string& path = {});

// One write of as much of `bytes` as `fd` takes now, for a non-blocking
// descriptor: the number of bytes written, 0 when it would block.
// Interrupted writes are retried; a closed pipe is broken_pipe, never a
// signal, as with write_all.
Result<std::size_t> write_some(int fd, std::string_view bytes, const char* call, const std::string& path = {});

// The same loop without the SIGPIPE guard, for the log writer: it writes
// often, and its processes ignore SIGPIPE from the start (init_process).
Status write_loop(int fd, std::string_view bytes, const char* call, const std::string& path = {});

}  // namespace platform::posix
