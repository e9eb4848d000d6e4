#include "runner/reports/json_escape.h"

#include <charconv>
#include <system_error>

namespace runner {

void append_json_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case 34: out += "\\\""; break;
      case 92: out += "\\\\"; break;
      default:
        if (b < 32 || b == 127) {
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 15];
        } else {
          out += c;
        }
    }
  }
}

std::string json_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_json_escaped(out, text);
  return out;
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
