// Colour by the Windows console's text attribute. Never writes escape bytes;
// where standard output is no console the colour calls do nothing.
#pragma once

#include <functional>
#include <optional>

#include "runner/core/term_writer.h"
#include "runner/term/out_buffer.h"

namespace runner {

// The console calls, replaceable in tests.
struct ConsoleHooks {
  std::function<std::optional<std::uint16_t>()> read_attribute;  // nullopt: no console
  std::function<void(std::uint16_t)> set_attribute;              // failures ignored
  // Escape processing of the console behind standard output, on for a
  // terminfo writer's life (platform::begin_console_escapes and
  // end_console_escapes); left empty, there is no console to ask.
  std::function<platform::ConsoleEscapes()> begin_escapes = {};
  std::function<void()> end_escapes = {};
};
ConsoleHooks process_console();

// Colour index (0 black ... 7 white, +8 bright) to the console's four
// attribute bits (blue 1, green 2, red 4, intensity 8), and back.
std::uint16_t colour_to_bits(std::uint8_t index);
std::uint8_t bits_to_colour(std::uint16_t bits);

class ConsoleWriter final : public TermWriter {
 public:
  ConsoleWriter(ConsoleHooks console, ByteSink sink);

  platform::Status write(std::string_view bytes) override { return out_.write(bytes); }
  platform::Status flush() override { return out_.flush(); }
  platform::Status fg(std::uint8_t colour_index) override;
  platform::Status reset() override;

 private:
  void apply();

  ConsoleHooks console_;
  OutBuffer out_;
  std::uint8_t default_fg_ = 7, default_bg_ = 0;
  std::uint8_t fg_ = 7, bg_ = 0;
};

}  // namespace runner
