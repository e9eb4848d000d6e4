#include "runner/core/json_escape.h"

namespace runner {

void append_json_escaped(std::string& out, std::string_view text, JsonDel del) {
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
        if (b < 32 || (b == 127 && del == JsonDel::escape)) {
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 15];
        } else {
          out += c;
        }
    }
  }
}

std::string json_escaped(std::string_view text, JsonDel del) {
  std::string out;
  out.reserve(text.size());
  append_json_escaped(out, text, del);
  return out;
}

}  // namespace runner
