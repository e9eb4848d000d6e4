#include "runner/term/console_writer.h"

namespace runner {
namespace {

// Colour index order is RGB-as-bits reversed: red is 1 in the index but bit 2
// (value 4) in the attribute. The table is its own inverse.
constexpr std::uint16_t bits_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

ConsoleHooks process_console() {
  return {[]() -> std::optional<std::uint16_t> {
            auto a = platform::console_attributes();
            if (!a) return std::nullopt;
            return a->attribute;
          },
          [](std::uint16_t attribute) { platform::set_console_attribute(attribute); },
          [] { return platform::begin_console_escapes(); },
          [] { platform::end_console_escapes(); }};
}

std::uint16_t colour_to_bits(std::uint8_t index) {
  return static_cast<std::uint16_t>(bits_of[index % 8] + (index >= 8 ? 8 : 0));
}

std::uint8_t bits_to_colour(std::uint16_t bits) {
  return static_cast<std::uint8_t>(bits_of[bits & 7] + (bits & 8));
}

ConsoleWriter::ConsoleWriter(ConsoleHooks console, ByteSink sink)
    : console_(std::move(console)), out_(std::move(sink)) {
  if (auto attr = console_.read_attribute()) {
    default_fg_ = bits_to_colour(*attr & 0xF);
    default_bg_ = bits_to_colour(*attr >> 4 & 0xF);
  }
  fg_ = default_fg_;
  bg_ = default_bg_;
}

platform::Status ConsoleWriter::fg(std::uint8_t colour_index) {
  fg_ = colour_index;
  apply();
  return {};
}

platform::Status ConsoleWriter::reset() {
  fg_ = default_fg_;
  bg_ = default_bg_;
  apply();
  return {};
}

// Text written so far keeps the colour it was written in.
void ConsoleWriter::apply() {
  (void)out_.flush();
  console_.set_attribute(
      static_cast<std::uint16_t>(colour_to_bits(fg_) + 16 * colour_to_bits(bg_)));
}

}  // namespace runner
