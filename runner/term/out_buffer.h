// The writers' own buffer in front of standard output: line buffered, so a
// report that never flushes still gets each complete line out.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace runner {

using ByteSink = std::function<platform::Status(std::string_view)>;

// Writes to the process's standard output, under stdout_lock().
ByteSink stdout_sink();

class OutBuffer {
 public:
  explicit OutBuffer(ByteSink sink) : sink_(std::move(sink)) {}
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;
  // Passes on what is still held; an error then has nobody to report to.
  ~OutBuffer();

  // Appends; when the buffer then holds a line feed, passes on everything up
  // to the last one.
  platform::Status write(std::string_view bytes);
  // Passes on everything held.
  platform::Status flush();

 private:
  platform::Status pass_on(std::size_t n);

  ByteSink sink_;
  std::string buf_;
};

}  // namespace runner
