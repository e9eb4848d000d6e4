// A terminal writer that records what a report writes: the text, with colour
// calls rendered as tags ("<green>ok</>"), and any write left unflushed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runner/core/term_writer.h"

namespace runner::testing {

struct Recording {
  std::string text;
  std::size_t writes = 0;
  bool pending = false;           // a write not flushed yet
  bool wrote_unflushed = false;   // a write came while an earlier one was pending
  std::size_t fail_at_write = 0;  // 1-based write that fails; 0 never
  std::size_t fail_at_flush = 0;  // 1-based flush that fails; 0 never
  std::size_t flushes = 0;
  std::size_t writes_after_failure = 0;
  bool failed = false;
};

class FakeWriter : public TermWriter {
 public:
  explicit FakeWriter(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) {}

  platform::Status write(std::string_view bytes) override {
    if (rec_->failed) ++rec_->writes_after_failure;
    ++rec_->writes;
    if (rec_->fail_at_write != 0 && rec_->writes == rec_->fail_at_write) {
      rec_->failed = true;
      return platform::Error{platform::ErrorKind::broken_pipe, "write", "", 32, "Broken pipe"};
    }
    if (rec_->pending) rec_->wrote_unflushed = true;
    rec_->pending = true;
    rec_->text += bytes;
    return {};
  }
  platform::Status flush() override {
    ++rec_->flushes;
    if (rec_->fail_at_flush != 0 && rec_->flushes == rec_->fail_at_flush) {
      rec_->failed = true;
      return platform::Error{platform::ErrorKind::other, "flush", "", 28,
                             "No space left on device"};
    }
    rec_->pending = false;
    return {};
  }
  platform::Status fg(std::uint8_t c) override {
    rec_->text += c == colour::red      ? "<red>"
                  : c == colour::green  ? "<green>"
                  : c == colour::yellow ? "<yellow>"
                                        : "<colour" + std::to_string(c) + ">";
    return {};
  }
  platform::Status reset() override {
    rec_->text += "</>";
    return {};
  }

 private:
  std::shared_ptr<Recording> rec_;
};

}  // namespace runner::testing
