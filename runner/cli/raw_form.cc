#include "runner/cli/raw_form.h"

#include "runner/core/utf8.h"

namespace runner::cli {
namespace {

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

void append_hex(std::string& out, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

}  // namespace

std::string raw_form(std::string_view bytes) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x20 || byte == 0x7F) {
      append_hex(out, byte);
      ++i;
    } else if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
      ++i;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
    } else {
      const std::size_t len = sequence_length(byte);
      if (len != 0 && i + len <= bytes.size() && is_valid_utf8(bytes.substr(i, len))) {
        out += bytes.substr(i, len);
        i += len;
      } else {
        append_hex(out, byte);
        ++i;
      }
    }
  }
  out += '"';
  return out;
}

}  // namespace runner::cli
