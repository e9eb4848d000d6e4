// Colour by escape sequences from a terminfo entry.
#pragma once

#include <functional>

#include "runner/core/term_writer.h"
#include "runner/term/out_buffer.h"
#include "runner/term/terminfo_entry.h"
#include "runner/term/tparm.h"

namespace runner {

class TerminfoWriter final : public TermWriter {
 public:
  // `at_end` runs when the writer goes, after its last bytes are out (the
  // console's escape processing is given back there).
  TerminfoWriter(terminfo::Entry entry, ByteSink sink, std::function<void()> at_end = {});
  TerminfoWriter(const TerminfoWriter&) = delete;
  TerminfoWriter& operator=(const TerminfoWriter&) = delete;
  ~TerminfoWriter() override;

  platform::Status write(std::string_view bytes) override { return out_.write(bytes); }
  platform::Status flush() override { return out_.flush(); }
  // setaf for the colour; 8-15 fall back to 0-7 when the terminal has fewer
  // colours; nothing at all when the colour is still out of range.
  platform::Status fg(std::uint8_t colour_index) override;
  // The first of sgr0, sgr, op that the entry has; nothing if none.
  platform::Status reset() override;

  // colors when the entry has both setaf and setab, else 0.
  std::int32_t colour_count() const { return colours_; }

 private:
  platform::Status emit(const char* cap, const std::string& text,
                        std::span<const terminfo::Value> params);

  terminfo::Entry entry_;
  std::int32_t colours_;
  terminfo::StaticVars statics_;
  OutBuffer out_;
  std::function<void()> at_end_;
};

// The entry used for mintty when TERM names no installed entry.
terminfo::Entry mintty_entry();

}  // namespace runner
