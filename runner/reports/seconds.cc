#include "runner/reports/seconds.h"

#include <charconv>
#include <chrono>

namespace runner {

std::string fixed_seconds(Duration d, int decimals) {
  double seconds = std::chrono::duration<double>(d).count();
  // Room for every duration: at most 10 digits of whole seconds, a sign, the
  // point and the decimals.
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

std::string shortest_decimal(double value) {
  // Fixed notation without a precision is the shortest round-trip text laid
  // out without an exponent; the widest (the smallest subnormal) needs about
  // 330 characters.
  char buf[512];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string format_seconds(Duration d) {
  // One correctly rounded division, so whole milliseconds give their
  // shortest decimal (123456 ms is 123.456).
  return shortest_decimal(static_cast<double>(d.count()) / 1e9);
}

}  // namespace runner
