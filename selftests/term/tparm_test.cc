/*
 * Runs expand over parameterised capability strings, a small stack language in which % codes push
 * parameters or constants, compute with them and print the result. One table pairs strings and
 * parameters with the exact output, another pairs malformed strings with a part of the error
 * message. The last test covers variables, whose lifetime reaches beyond a single call.
 */
#include "runner/term/tparm.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using runner::terminfo::expand;
using runner::terminfo::StaticVars;
using runner::terminfo::Value;

struct Case {
  const char* cap;
  std::vector<Value> params;
  std::string out;
};

// Three ranges of colour in one string: 1 is below 8 and gives 31, 9 is below 16 and gives 9
// followed by 9-8, so 91, and 200 takes the last branch and gives 38;5;200.
const std::string xterm_setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
// A new condition straight after %e works as an else-if, and one %; closes the whole chain.
const std::string chain = "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;";
// When the first parameter is 0, skipping must pass over the inner %e and %; to reach the outer
// %e, which gives "c".
const std::string nested = "%?%p1%t%?%p2%ta%eb%;%ec%;";

// Entries point into the strings above through c_str(), so those must stay defined earlier in this
// file. Codes pop the latest value first: "%p2%p1%d%d" with 1 and 2 pushes 2, then 1, and prints
// "12". In "%3.2d" the precision turns 5 into "05" and the width then pads it to " 05". The colon
// keeps a '-' or '+' flag from being read as an operator.
const Case kCases[] = {
    {"plain \x1b[m", {}, "plain \x1b[m"},
    {"%%", {}, "%"},
    {"\x1b[3%p1%dm", {2}, "\x1b[32m"},
    {"%p1%c", {65}, "A"},
    {"[%p1%c]", {0}, std::string("[\0]", 3)},
    {"%p1%s", {std::string("abc")}, "abc"},
    {"%p1%5s|", {std::string("ab")}, "   ab|"},
    {"%p1%:-5s|", {std::string("ab")}, "ab   |"},
    {"%p1%.2s", {std::string("abcd")}, "ab"},
    {"%p1%02d", {5}, "05"},
    {"%p1%3.2d", {5}, " 05"},
    {"%p1%x %p1%X %p1%o", {255}, "ff FF 377"},
    {"%p1%#x %p1%#o", {255}, "0xff 0377"},
    {"%p1%:+d|%p1% d", {5}, "+5| 5"},
    {"%p1%:-4d|", {7}, "7   |"},
    {"%p1%d", {-5}, "-5"},
    {"%p2%p1%d%d", {1, 2}, "12"},
    {"%p9%d", {}, "0"},
    {"%'a'%d", {}, "97"},
    {"%{42}%d", {}, "42"},
    {"%p1%l%d", {std::string("hello")}, "5"},
    {"%{1}%{2}%+%d %{7}%{2}%-%d %{6}%{7}%*%d", {}, "3 5 42"},
    {"%{7}%{2}%/%d %{7}%{2}%m%d", {}, "3 1"},
    {"%{7}%{0}%/%d %{7}%{0}%m%d", {}, "0 0"},      // division by zero gives 0
    {"%{2147483647}%{1}%+%d", {}, "-2147483648"},  // 32-bit wrap
    {"%{12}%{10}%&%d %{12}%{10}%|%d %{12}%{10}%^%d", {}, "8 14 6"},
    {"%{0}%~%d %{0}%!%d %{3}%!%d", {}, "-1 1 0"},
    {"%{1}%{2}%<%d%{1}%{2}%>%d%{2}%{2}%=%d", {}, "101"},
    {"%{1}%{0}%A%d%{1}%{0}%O%d", {}, "01"},
    {"%i%p1%d;%p2%d", {1, 2}, "2;3"},
    {"%p1%Pa%ga%ga%+%d", {4}, "8"},
    {"%gb%d%gB%d", {}, "00"},  // unset variables read as 0
    {"%?%p1%tyes%eno%;", {1}, "yes"},
    {"%?%p1%tyes%eno%;", {0}, "no"},
    {"%?%p1%tX%;.", {0}, "."},
    // A conditional left open ends with the string.
    {"%?%p1%tX", {1}, "X"},
    {"%?%p1%tX", {0}, ""},
    {"%?%p1%tX%eY", {1}, "X"},
    {"%?%p1%tX%eY", {0}, "Y"},
    {"%?%p1%t%?%p2%tA", {1, 1}, "A"},
    {chain.c_str(), {1}, "one"},
    {chain.c_str(), {2}, "two"},
    {chain.c_str(), {3}, "other"},
    {nested.c_str(), {1, 1}, "a"},
    {nested.c_str(), {1, 0}, "b"},
    {nested.c_str(), {0, 1}, "c"},
    // A skipped branch may hold constants that look like codes.
    {"%?%p1%t%';'%c%{59}%;end", {0}, "end"},
    {"%?%p1%t%';'%c%;end", {1}, ";end"},
    {"\x1b[0%?%p6%t;1%;%?%p1%t;7%;m", {}, "\x1b[0m"},
    {xterm_setaf.c_str(), {1}, "\x1b[31m"},
    {xterm_setaf.c_str(), {9}, "\x1b[91m"},
    {xterm_setaf.c_str(), {200}, "\x1b[38;5;200m"},
};

TEST(Tparm, ExpandsTheLanguage) {
  for (const Case& c : kCases) {
    auto r = expand(c.cap, c.params);
    ASSERT_TRUE(r.ok()) << c.cap << ": " << r.error().describe();
    EXPECT_EQ(r.value(), c.out) << c.cap;
  }
}

struct ErrorCase {
  const char* cap;
  std::vector<Value> params;
  // Where a byte position is given, it is that of the '%' that starts the failing code: in
  // "%{1}%+" the constant fills bytes 0 to 3, so the error is at 4.
  const char* message;
};

const ErrorCase kErrors[] = {
    {"%d", {}, "stack underflow at byte 0"},
    {"%{1}%+", {}, "stack underflow at byte 4"},
    {"%c", {}, "stack underflow"},
    {"%t", {}, "%t outside a conditional"},
    {"%;", {}, "%; outside a conditional"},
    {"%e", {}, "%e outside a conditional"},
    {"ab%z", {}, "unknown % code at byte 2"},
    {"%:q", {}, "unknown % code"},
    {"%5", {}, "unknown % code"},
    {"x%", {}, "'%' at end of string at byte 1"},
    {"%p0", {}, "bad parameter number"},
    {"%pa", {}, "bad parameter number"},
    {"%p", {}, "bad parameter number"},
    {"%{1}%P1", {}, "bad variable name"},
    {"%g", {}, "missing variable name"},
    {"%{12", {}, "unterminated integer constant"},
    {"%'a", {}, "unterminated character constant"},
    {"%p1%d", {std::string("s")}, "string where a number is needed"},
    {"%{1}%s", {}, "number where a string is needed"},
    {"%{1}%l", {}, "number where a string is needed"},
    {"%p1%2000d", {1}, "field width too large"},
    {"%p1%.2000d", {1}, "field width too large"},
};

TEST(Tparm, MalformedStringsAreErrors) {
  for (const ErrorCase& c : kErrors) {
    auto r = expand(c.cap, c.params);
    // An unexpected success prints the output it produced.
    ASSERT_FALSE(r.ok()) << c.cap << " gave " << r.value();
    EXPECT_EQ(r.error().kind, platform::ErrorKind::invalid_data) << c.cap;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos)
        << c.cap << ": " << r.error().message;
  }
}

TEST(Tparm, StaticVariablesOutliveOneExpansionDynamicOnesDoNot) {
  StaticVars statics;
  // The upper-case name stores into statics, the lower-case one lasts only for this call, so the
  // second expansion reads 7 and 0.
  ASSERT_TRUE(expand("%{7}%PA%{8}%Pa", {}, statics).ok());
  auto r = expand("%gA%d %ga%d", {}, statics);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "7 0");
  // A new object starts at 0, which shows that the value lives in the StaticVars passed in and not
  // in global state.
  StaticVars fresh;
  EXPECT_EQ(expand("%gA%d", {}, fresh).value(), "0");
}

}  // namespace
