// Where reports write: standard output, with foreground colour and reset.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/result.h"

namespace runner {

namespace colour {
inline constexpr std::uint8_t red = 1;
inline constexpr std::uint8_t green = 2;
inline constexpr std::uint8_t yellow = 3;
}  // namespace colour

class TermWriter {
 public:
  virtual ~TermWriter() = default;
  virtual platform::Status write(std::string_view bytes) = 0;
  virtual platform::Status flush() = 0;
  virtual platform::Status fg(std::uint8_t colour_index) = 0;
  virtual platform::Status reset() = 0;
};

}  // namespace runner
