// The terminal writer of the report tests. It records every call (each
// write's bytes, the text with colour calls as tags such as "<green>ok</>",
// where the flushes fell, what was left unflushed) and fails the write or
// flush it is told to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/core/term_writer.h"

namespace runner::testing {

struct Recording {
  // What came through.
  std::vector<std::string> writes;         // each accepted write's bytes
  std::string text;                        // the writes, with colour tags
  std::vector<std::size_t> flushes_after;  // writes accepted at each flush
  int colour_calls = 0;
  bool pending = false;          // a write not flushed yet
  bool wrote_unflushed = false;  // a write came while an earlier one was pending

  // The failures asked for.
  std::size_t fail_at_write = 0;        // 1-based write that fails; 0 never
  bool fail_every_later_write = false;  // the writes after it fail too
  std::size_t fail_at_flush = 0;        // 1-based flush that fails; 0 never

  // The calls made, and those after a failure.
  std::size_t write_calls = 0;
  std::size_t flush_calls = 0;
  bool failed = false;
  std::size_t writes_after_failure = 0;

  std::string all() const {
    std::string joined;
    for (const std::string& w : writes) joined += w;
    return joined;
  }
};

// Records into `rec`, which must outlive the writer.
class FakeWriter final : public TermWriter {
 public:
  explicit FakeWriter(Recording& rec) : rec_(rec) {}

  platform::Status write(std::string_view bytes) override {
    if (rec_.failed) ++rec_.writes_after_failure;
    ++rec_.write_calls;
    if (rec_.fail_at_write != 0 &&
        (rec_.write_calls == rec_.fail_at_write ||
         (rec_.fail_every_later_write && rec_.write_calls > rec_.fail_at_write))) {
      rec_.failed = true;
      return platform::Error{platform::ErrorKind::broken_pipe, "write", "", 32, "Broken pipe"};
    }
    if (rec_.pending) rec_.wrote_unflushed = true;
    rec_.pending = true;
    rec_.writes.emplace_back(bytes);
    rec_.text += bytes;
    return {};
  }
  platform::Status flush() override {
    ++rec_.flush_calls;
    if (rec_.fail_at_flush != 0 && rec_.flush_calls == rec_.fail_at_flush) {
      rec_.failed = true;
      return platform::Error{platform::ErrorKind::other, "flush", "", 28,
                             "No space left on device"};
    }
    rec_.pending = false;
    rec_.flushes_after.push_back(rec_.writes.size());
    return {};
  }
  platform::Status fg(std::uint8_t c) override {
    ++rec_.colour_calls;
    rec_.text += c == colour::red      ? "<red>"
                 : c == colour::green  ? "<green>"
                 : c == colour::yellow ? "<yellow>"
                                       : "<colour" + std::to_string(c) + ">";
    return {};
  }
  platform::Status reset() override {
    ++rec_.colour_calls;
    rec_.text += "</>";
    return {};
  }

 private:
  Recording& rec_;
};

}  // namespace runner::testing
