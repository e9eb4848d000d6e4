/*
 * Checks the UTF-8 helpers against tables of byte strings with hand-written answers. One table
 * covers validity and lossy decoding, another drives a loop that decodes one character at a time
 * and compares code points, sizes and the total count. The last one asks whether a piece of text
 * ends inside a character that later bytes could still complete. The tables lean on the edges of
 * the encoding: overlong forms, surrogates, values past U+10FFFF and sequences cut short.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/utf8.h"

namespace {

struct Case {
  const char* what;
  std::string in;
  std::string lossy;
  bool valid;
};

// A std::string, so that the table below can join it to literals with +. It has to be initialised
// before kCases, which holds within one file because such globals are set up in the order written.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// A bad sequence gives one R for each maximal part. E2 82 is a good start cut short, so it gives
// one; ED may not be followed by A0, so ED A0 80 gives three. Literals are split after an escape
// because \x takes in every hex digit that follows, and the "b" would become part of the number.
const Case kCases[] = {
    {"ascii", "plain text\n", "plain text\n", true},
    {"two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
    {"lone continuation byte",
     "a\x80"
     "b",
     "a" + R + "b", false},
    {"overlong two byte lead", "\xC0\xAF", R + R, false},
    {"truncated three byte sequence counts once",
     "\xE2\x82"
     "x",
     R + "x", false},
    {"truncated at the end", "ok\xF0\x9F\x98", "ok" + R, false},
    {"surrogate half", "\xED\xA0\x80", R + R + R, false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R, false},
    {"bytes that never occur", "\xFE\xFF", R + R, false},
    {"empty", "", "", true},
};

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidPart) {
  for (const Case& c : kCases) {
    EXPECT_EQ(platform::utf8_lossy(c.in), c.lossy) << c.what;
    // Given a copy, since this form takes over its bytes and the table row is still needed.
    EXPECT_EQ(platform::utf8_lossy_from(std::string(c.in)), c.lossy) << c.what;
    EXPECT_EQ(platform::is_valid_utf8(c.in), c.valid) << c.what;
  }
}

// Taking the bytes, a valid text comes back in its own buffer, uncopied.
TEST(Utf8, LossyDecodingOfTakenValidBytesKeepsTheirBuffer) {
  // Long enough to live on the heap. A short string is usually stored inside the object itself, so
  // its address would change on a move even with no decoding work done.
  std::string bytes(1 << 16, 'x');
  const char* const buffer = bytes.data();
  const std::string decoded = platform::utf8_lossy_from(std::move(bytes));
  EXPECT_EQ(decoded.data(), buffer);
  EXPECT_EQ(decoded, std::string(1 << 16, 'x'));
}

// What one decoding step should report. `size` is the number of input bytes used, and `valid`
// tells a real U+FFFD in the text (EF BF BD, size 3) from one that stands for bad bytes.
struct Decoded {
  char32_t code_point;
  std::size_t size;
  bool valid;
};

struct DecodeCase {
  const char* what;
  std::string in;
  std::vector<Decoded> chars;
};

const DecodeCase kDecodeCases[] = {
    {"one of each length",
     "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     {{U'a', 1, true}, {0xE9, 2, true}, {0x20AC, 3, true}, {0x1F600, 4, true}}},
    {"the largest of each length",
     "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
     {{0x7F, 1, true}, {0x7FF, 2, true}, {0xFFFF, 3, true}, {0x10FFFF, 4, true}}},
    {"U+FFFD itself is valid", "\xEF\xBF\xBD", {{0xFFFD, 3, true}}},
    {"a truncated sequence is one character, the next starts after it",
     "\xE2\x82"
     "x",
     {{0xFFFD, 2, false}, {U'x', 1, true}}},
    {"a lead byte does not swallow the ASCII after it",
     "\xC3"
     "a",
     {{0xFFFD, 1, false}, {U'a', 1, true}}},
    {"lone continuation bytes, one each", "\x80\xBF", {{0xFFFD, 1, false}, {0xFFFD, 1, false}}},
    {"empty", "", {}},
};

TEST(Utf8, DecodesOneCharacterAtATimeAndCountsThem) {
  for (const DecodeCase& c : kDecodeCases) {
    std::vector<Decoded> got;
    // No increment here: the step comes from the decoder, which must report at least one byte for
    // non-empty input or the loop would not end. For E2 82 78 it moves by 2 and then by 1.
    for (std::size_t i = 0; i < c.in.size();) {
      const platform::Utf8Char ch = platform::next_utf8_char(std::string_view(c.in).substr(i));
      got.push_back({ch.code_point, ch.size, ch.valid});
      i += ch.size;
    }
    // Has to hold before the loop below indexes both lists with the same k.
    ASSERT_EQ(got.size(), c.chars.size()) << c.what;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].code_point, c.chars[k].code_point) << c.what << " #" << k;
      EXPECT_EQ(got[k].size, c.chars[k].size) << c.what << " #" << k;
      EXPECT_EQ(got[k].valid, c.chars[k].valid) << c.what << " #" << k;
    }
    // The count must agree with the stepwise decoding, so an invalid part counts as one character
    // too.
    EXPECT_EQ(platform::utf8_char_count(c.in), c.chars.size()) << c.what;
  }
}

}  // namespace

namespace {

struct CutCase {
  const char* what;
  std::string in;
  bool incomplete;
};

// What a writer of text in pieces holds back for the next piece: only the
// start of a character that more bytes can still complete.
TEST(Utf8, OnlyAValidStartCutShortIsIncomplete) {
  // The answer concerns the whole input, so C3 A9 C3 is not incomplete although its last byte is a
  // lone lead. The second byte matters as well: E4 B8 can still become a character, but ED A0
  // could only become a surrogate, and holding it back would wait for nothing.
  const CutCase cases[] = {
      {"two byte lead alone", "\xC3", true},
      {"three byte lead with one of two", "\xE4\xB8", true},
      {"four byte lead with two of three", "\xF0\x9F\x98", true},
      {"second byte below E0's range", "\xE0\x9F", false},
      {"second byte above ED's range (a surrogate)", "\xED\xA0", false},
      {"second byte below F0's range", "\xF0\x8F", false},
      {"second byte above F4's range", "\xF4\x90", false},
      {"lead that never starts a character", "\xC0", false},
      {"lead past U+10FFFF", "\xF5", false},
      {"lone continuation byte", "\x80", false},
      {"a complete character", "\xC3\xA9", false},
      {"a complete character and more", "\xC3\xA9\xC3", false},
      {"ASCII after a lead",
       "\xE4"
       "a",
       false},
      {"ASCII", "a", false},
      {"empty", "", false},
  };
  for (const CutCase& c : cases)
    EXPECT_EQ(platform::is_incomplete_utf8(c.in), c.incomplete) << c.what;
}

}  // namespace
