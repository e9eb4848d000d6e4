#include "runner/term/term.h"

#include <string>

namespace runner {
namespace {

// Plain writer until the terminfo and console writers land.
class PlainWriter final : public TermWriter {
 public:
  platform::Status write(std::string_view bytes) override {
    return platform::write_std(platform::StdStream::out, bytes);
  }
  platform::Status flush() override { return {}; }
  platform::Status fg(std::uint8_t) override { return {}; }
  platform::Status reset() override { return {}; }
};

}  // namespace

std::unique_ptr<TermWriter> make_terminal_writer() { return std::make_unique<PlainWriter>(); }

bool colour_enabled(ColorConfig colour, bool nocapture) {
  switch (colour) {
    case ColorConfig::always: return true;
    case ColorConfig::never: return false;
    case ColorConfig::auto_color: break;
  }
  return !nocapture && platform::stdout_is_terminal();
}

}  // namespace runner
