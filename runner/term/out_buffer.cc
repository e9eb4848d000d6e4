#include "runner/term/out_buffer.h"

#include "runner/core/stream_locks.h"

namespace runner {

ByteSink stdout_sink() {
  // Under the lock of every writer of standard output: an end that holds it
  // for good lets no more of the report through, and an interrupt sent
  // stops even a report under way.
  return [](std::string_view bytes) {
    return write_std_under(stdout_lock(), platform::StdStream::out, bytes);
  };
}

OutBuffer::~OutBuffer() { (void)flush(); }

platform::Status OutBuffer::write(std::string_view bytes) {
  buf_.append(bytes);
  if (bytes.find('\n') == std::string_view::npos) return {};
  return pass_on(buf_.rfind('\n') + 1);
}

platform::Status OutBuffer::flush() { return pass_on(buf_.size()); }

// The bytes handed to the sink leave the buffer even when the sink fails:
// a partial write cannot be told apart from none, and sending them again
// could show text twice.
platform::Status OutBuffer::pass_on(std::size_t n) {
  if (n == 0) return {};
  platform::Status st = sink_(std::string_view(buf_).substr(0, n));
  buf_.erase(0, n);
  return st;
}

}  // namespace runner
