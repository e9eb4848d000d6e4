// A terminal writer that keeps every call, so tests can see each write's
// bytes, where flushes fell and whether colours were touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/core/term_writer.h"

namespace machine_reports_test {

struct WriterLog {
  std::vector<std::string> writes;
  std::vector<std::size_t> flushes_after;  // number of writes done at each flush
  int colour_calls = 0;

  std::string all() const {
    std::string s;
    for (const std::string& w : writes) s += w;
    return s;
  }
};

class RecordingWriter final : public runner::TermWriter {
 public:
  // `fail_from_write` makes that write (0-based) and every later one fail.
  explicit RecordingWriter(WriterLog& log, std::size_t fail_from_write = SIZE_MAX)
      : log_(log), fail_from_(fail_from_write) {}

  platform::Status write(std::string_view bytes) override {
    if (log_.writes.size() >= fail_from_) {
      return platform::Error{platform::ErrorKind::broken_pipe, "write", "", 32, "Broken pipe"};
    }
    log_.writes.emplace_back(bytes);
    return {};
  }
  platform::Status flush() override {
    log_.flushes_after.push_back(log_.writes.size());
    return {};
  }
  platform::Status fg(std::uint8_t) override {
    ++log_.colour_calls;
    return {};
  }
  platform::Status reset() override {
    ++log_.colour_calls;
    return {};
  }

 private:
  WriterLog& log_;
  std::size_t fail_from_;
};

}  // namespace machine_reports_test
