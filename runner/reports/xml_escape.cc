/*
 * Turns arbitrary bytes into text that XML 1.0 accepts, either as an attribute value or as CDATA
 * sections. Both forms first make the input valid UTF-8, then walk it with for_each_allowed, which
 * replaces forbidden characters and hands on the rest. They differ in what follows: attributes
 * escape byte by byte, while CDATA needs several replacements over the whole text, in a fixed
 * order.
 */
#include "runner/reports/xml_escape.h"

#include "runner/core/utf8.h"

namespace runner {
namespace {

void append_substitute(std::string& out, char32_t cp) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u";
  // Takes four bits at a time from the top: 0x1b gives 0, 0, 1, b.
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 15];
}

// Walks valid UTF-8, handing each allowed byte to `plain` and writing the
// substitute for each forbidden character.
template <class Plain>
void for_each_allowed(std::string& out, std::string_view text, Plain plain) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20) {
      if (xml_forbidden(b)) {
        append_substitute(out, b);
      } else {
        plain(text.substr(i, 1));
      }
      ++i;
      continue;
    }
    // U+FFFE and U+FFFF are EF BF BE / EF BF BF.
    if (b == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xBE || last == 0xBF) {
        append_substitute(out, last == 0xBE ? 0xFFFE : 0xFFFF);
        i += 3;
        continue;
      }
    }
    // Longer characters pass through one byte at a time. Their bytes are all 0x80 or above, so a
    // callback that compares with ASCII characters cannot mistake one for markup.
    plain(text.substr(i, 1));
    ++i;
  }
}

}  // namespace

bool xml_forbidden(char32_t cp) {
  if (cp < 0x20) return cp != 0x9 && cp != 0xA && cp != 0xD;
  return cp == 0xFFFE || cp == 0xFFFF;
}

void append_xml_attribute(std::string& out, std::string_view text) {
  const std::string valid = utf8_lossy(text);
  for_each_allowed(out, valid, [&out](std::string_view piece) {
    switch (piece[0]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: out += piece;
    }
  });
}

namespace {

// One pass from left to right; inserted text is not searched again, so `to` may contain `from`.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

}  // namespace

std::string cdata_form(std::string_view bytes) {
  const std::string valid = utf8_lossy(bytes);
  std::string s;
  s.reserve(valid.size());
  for_each_allowed(s, valid, [&s](std::string_view piece) { s += piece; });
  // This has to run first: the next two replacements insert "]]>" themselves, and those must stay
  // whole to close their sections.
  replace_all(s, "]]>", "]]]]><![CDATA[>");
  replace_all(s, "<?", "<]]><![CDATA[?");
  replace_all(s, "\n", "]]>&#xA;<![CDATA[");
  // Two line feeds in a row leave an empty section between their references, which is dropped
  // here. The outer wrapper is added afterwards, so empty input still gives one empty section.
  replace_all(s, "<![CDATA[]]>", "");
  return "<![CDATA[" + s + "]]>";
}

}  // namespace runner
