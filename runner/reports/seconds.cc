#include "runner/reports/seconds.h"

#include <charconv>
#include <chrono>
#include <system_error>

namespace runner {

std::string fixed_seconds(Duration d, int decimals) {
  double seconds = std::chrono::duration<double>(d).count();
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return "0";  // cannot happen for a duration within 64 bits
  return std::string(buf, end);
}

std::string shortest_decimal(double value) {
  // Fixed notation without a precision is the shortest round-trip text laid
  // out without an exponent; the widest (the smallest subnormal) needs about
  // 330 characters.
  char buf[512];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc{}) return "0";  // cannot happen for a finite value
  return std::string(buf, res.ptr);
}

std::string format_seconds(Duration d) {
  // One correctly rounded division, so whole milliseconds give their
  // shortest decimal (123456 ms is 123.456).
  return shortest_decimal(static_cast<double>(d.count()) / 1e9);
}

}  // namespace runner
