// JSON escaping and the seconds form used by the machine-readable reports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "runner/core/json_escape.h"
#include "runner/reports/seconds.h"
#include "selftests/reports/external_check.h"

namespace {

using namespace std::chrono_literals;
using runner::json_escaped;

// Checks the text helpers behind the machine-readable reports: json_escaped for strings,
// shortest_decimal and format_seconds for times. Tables fix the exact output for chosen inputs,
// and two tests go the other way, reading the text back with jq or strtod and comparing it with
// the value that went in.
TEST(JsonEscape, EachByteClass) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {std::string(1, '\0'), "\\u0000"},
      {"\x01", "\\u0001"},
      {"\x07", "\\u0007"},
      {"\x08", "\\b"},
      {"\x09", "\\t"},
      {"\x0a", "\\n"},
      {"\x0b", "\\u000b"},
      {"\x0c", "\\f"},
      {"\x0d", "\\r"},
      {"\x1b", "\\u001b"},
      {"\x1f", "\\u001f"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\x7f", "\\u007f"},
      {"/", "/"},
      {" ~'", " ~'"},
      {"\x80\xff", "\x80\xff"},  // bytes of 128 and above pass, valid or not
      {"\xC3\xA9", "\xC3\xA9"},
      {"tests\\hook_chain.cpp", "tests\\\\hook_chain.cpp"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_escaped(c.in), c.out) << testing::PrintToString(c.in);
}

// The suite's files keep DEL as it is and escape the rest alike.
TEST(JsonEscape, DelKeptOnlyWhenAsked) {
  EXPECT_EQ(json_escaped("a\x7f\x01\"\x80", runner::JsonDel::keep), "a\x7f\\u0001\\\"\x80");
  EXPECT_EQ(json_escaped("a\x7f", runner::JsonDel::escape), "a\\u007f");
}

TEST(JsonEscape, JqReadsBackEveryByteBelow128) {
  if (!machine_reports_test::kExternalTools) GTEST_SKIP() << "no jq for this build";
  std::string all;
  // Includes the zero byte, so the text must be handled by length and not as a C string.
  for (int b = 0; b < 128; ++b) all += static_cast<char>(b);
  all += "\xC3\xA9";
  const std::string doc = "{ \"v\": \"" + json_escaped(all) + "\" }\n";
  // With -j jq prints the raw string and adds no line feed, so the output can be compared byte for
  // byte.
  const auto run = machine_reports_test::run_jq({"-j", ".v"}, doc);
  ASSERT_TRUE(run.started) << run.err;
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, all);
}

TEST(JsonSeconds, ShortestRoundTripWithoutExponent) {
  struct Case {
    double v;
    const char* text;
  };
  // 0.1 + 0.2 is not the double nearest 0.3, so it needs 17 digits to read back as itself.
  const Case cases[] = {
      {0.0, "0"},
      {0.5, "0.5"},
      {2.0, "2"},
      {1e-9, "0.000000001"},
      {1e-7, "0.0000001"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      // The double nearest 1e23 is 99999999999999991611392: without an
      // exponent that exact text is one character shorter than 1 and 23 zeros.
      {1e23, "99999999999999991611392"},
      {60.0, "60"},
  };
  for (const Case& c : cases) EXPECT_EQ(runner::shortest_decimal(c.v), c.text) << c.v;
}

TEST(JsonSeconds, ExtremesReadBackExactly) {
  // The smallest subnormal, the smallest normal and the largest double, then a fraction that never
  // ends in binary.
  for (double v : {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1.0 / 3.0}) {
    const std::string s = runner::shortest_decimal(v);
    EXPECT_EQ(s.find_first_of("eE"), std::string::npos) << s;
    EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
    // A closing zero is superfluous only after a decimal point; in a whole number such as 60 it is
    // part of the value.
    if (s.find('.') != std::string::npos) {
      EXPECT_NE(s.back(), '0') << s;
    }
  }
}

TEST(JsonSeconds, FromDurations) {
  struct Case {
    runner::Duration d;
    const char* text;
  };
  // 1500000001ns must keep its last nanosecond next to the whole seconds.
  const Case cases[] = {
      {0ns, "0"}, {1ns, "0.000000001"},  {100ns, "0.0000001"},          {500ms, "0.5"},
      {2s, "2"},  {123456ms, "123.456"}, {1500000001ns, "1.500000001"}, {61s, "61"},
  };
  for (const Case& c : cases) EXPECT_EQ(runner::format_seconds(c.d), c.text) << c.d.count();
}

}  // namespace
