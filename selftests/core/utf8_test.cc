/*
 * Runs the lossy decoder and the validity check over the same rows, holding both to one idea of
 * malformed input.
 */
#include <gtest/gtest.h>

#include <string>

#include "runner/core/utf8.h"

namespace {

struct Case {
  const char* what;
  std::string in;
  std::string lossy;
  bool valid;
};

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// "\xE2\x82" begins a legal sequence, so it becomes one R, while \xED cannot be followed by \xA0,
// so the surrogate's three bytes are replaced one by one. "a\x80" is split from "b" because b is a
// hex digit and would extend the escape.
const Case kCases[] = {
    {"ascii", "plain text\n", "plain text\n", true},
    {"two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
    {"lone continuation byte", "a\x80" "b", "a" + R + "b", false},
    {"overlong two byte lead", "\xC0\xAF", R + R, false},
    {"truncated three byte sequence counts once", "\xE2\x82" "x", R + "x", false},
    {"truncated at the end", "ok\xF0\x9F\x98", "ok" + R, false},
    {"surrogate half", "\xED\xA0\x80", R + R + R, false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R, false},
    {"bytes that never occur", "\xFE\xFF", R + R, false},
    {"empty", "", "", true},
};

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidPart) {
  for (const Case& c : kCases) {
    EXPECT_EQ(runner::utf8_lossy(c.in), c.lossy) << c.what;
    EXPECT_EQ(runner::is_valid_utf8(c.in), c.valid) << c.what;
  }
}

}  // namespace
