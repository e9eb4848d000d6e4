// UTF-8 checks and decoding. They live with the platform layer because it
// reads files as UTF-8 text; the runner and the suite use them too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// One character read from the front of some bytes.
struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD when !valid
  std::size_t size = 0;     // the bytes it takes, at least 1
  bool valid = false;
};

// Reads the character at the front of `bytes`, which must not be empty. An
// invalid sequence gives its maximal invalid subpart as one character (the
// Unicode standard's recommendation), so stepping by `size` walks any bytes,
// and a valid character never swallows the bytes after it.
Utf8Char next_utf8_char(std::string_view bytes);
// Whether `bytes` is the start of one valid sequence that is cut short: a
// lead byte followed by fewer continuation bytes than it needs, each one
// allowed where it stands, so that more bytes could complete it. False for
// no bytes, a complete character and any invalid start.
bool is_incomplete_utf8(std::string_view bytes);
// How many characters next_utf8_char steps through in `bytes`.
std::size_t utf8_char_count(std::string_view bytes);

// Decodes as UTF-8, replacing every invalid sequence by U+FFFD (each maximal
// invalid subpart counts once, as above).
// The result is allocated once, at its exact size.
std::string utf8_lossy(std::string_view bytes);
// The same, taking the bytes: valid ones come back as they are, uncopied.
std::string utf8_lossy_from(std::string&& bytes);
// No overlong forms, no surrogates, nothing above U+10FFFF, no truncation.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point below 0x110000. Surrogates are
// encoded as they are (three bytes that no UTF-8 check accepts), which the
// Windows argument reader relies on to keep an unpaired one visible.
void append_utf8(std::string& out, char32_t c);

}  // namespace platform
