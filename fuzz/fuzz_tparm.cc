// The parameterized-string expander. Input: one byte with the parameter
// count (mod 10); per parameter a tag byte, then for an even tag a 32-bit
// little-endian number, for an odd tag a length byte (mod 32) and that many
// bytes of string; the rest is the capability string.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runner/term/tparm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t pos = 0;
  auto next = [&]() -> unsigned {
    return pos < in.size() ? static_cast<unsigned char>(in[pos++]) : 0u;
  };

  std::vector<runner::terminfo::Value> params;
  unsigned count = next() % 10;
  for (unsigned k = 0; k < count && pos < in.size(); ++k) {
    if (next() & 1) {
      std::size_t len = std::min<std::size_t>(next() % 32, in.size() - pos);
      params.emplace_back(std::string(in.substr(pos, len)));
      pos += len;
    } else {
      std::uint32_t v = 0;
      for (int b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(next()) << (8 * b);
      params.emplace_back(static_cast<std::int32_t>(v));
    }
  }
  std::string_view cap = in.substr(pos);

  // Twice with the same static variables: the second run sees what the
  // first stored.
  runner::terminfo::StaticVars statics;
  (void)runner::terminfo::expand(cap, params, statics);
  (void)runner::terminfo::expand(cap, params, statics);
  return 0;
}
