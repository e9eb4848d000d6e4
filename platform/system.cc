// Wall-clock arithmetic, the same on every OS.
#include "platform/system.h"

namespace platform {

std::uint64_t WallTime::nanos_low64() const {
  // Unsigned arithmetic wraps modulo 2^64, which is exactly the low half.
  return seconds * 1'000'000'000u + nanoseconds;
}

std::string WallTime::nanos_decimal() const {
  if (seconds == 0) return std::to_string(nanoseconds);
  std::string fraction = std::to_string(nanoseconds);
  return std::to_string(seconds) + std::string(9 - fraction.size(), '0') + fraction;
}

}  // namespace platform
