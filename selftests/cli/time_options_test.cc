// The threshold settings and how they override the per-kind defaults.
#include <gtest/gtest.h>

#include <map>

#include "runner/cli/parse.h"
#include "runner/core/settings.h"

namespace runner {
namespace {

using std::chrono::milliseconds;

// One call of build_time_options: env is all the lookup can see, and a non-empty stop is the exact
// error message expected. The thresholds are compared only when stop is empty, so error rows leave
// them out; a success row that omits them expects the defaults set here.
struct Case {
  const char* what;
  std::map<std::string, std::string> env;
  std::string stop;  // empty: time options come back
  TimeThreshold unit = {milliseconds(50), milliseconds(100)};
  TimeThreshold integration = {milliseconds(500), milliseconds(1000)};
  TimeThreshold documentation = {milliseconds(500), milliseconds(1000)};
};

const std::string unit = settings::unit_time;
const std::string integration = settings::integration_time;
const std::string doc = settings::doc_time;
const std::string warn_above =
    "Test execution warn time should be less or equal to the critical time";

// value is the whole setting, since without a comma there are no parts to name; for an empty
// setting the message ends in "got ".
std::string no_comma(const std::string& name, const std::string& value) {
  return "Duration variable " + name + " expected to have 2 numbers separated by comma, but got " +
         value;
}
// part is only the rejected side of the first comma: for "1,2,3" the critical side is "2,3", so
// that is the text quoted.
std::string not_number(const std::string& name, const std::string& part) {
  return "Duration value in variable " + name + " is expected to be a number, but got " + part;
}

TEST(BuildTimeOptions, Table) {
  const TimeThreshold ms_200_400 = {milliseconds(200), milliseconds(400)};
  const Case cases[] = {
      {"absent: defaults", {}, ""},
      {"plus signs equal the default", {{integration, "+500,+1000"}}, ""},
      {"each setting its own kind",
       {{unit, "1,2"}, {integration, "200,400"}, {doc, "3,3"}},
       "",
       {milliseconds(1), milliseconds(2)},
       ms_200_400,
       {milliseconds(3), milliseconds(3)}},
      {"non-UTF-8 counts as absent", {{integration, "200,\xFF"}}, ""},
      {"no comma", {{integration, "500"}}, no_comma(integration, "500")},
      {"empty value", {{doc, ""}}, no_comma(doc, "")},
      {"warn above critical", {{integration, "1000,500"}}, warn_above},
      {"bad warn part", {{integration, "abc,1"}}, not_number(integration, "abc")},
      {"bad critical part", {{unit, "1,abc"}}, not_number(unit, "abc")},
      {"split at the first comma", {{unit, "1,2,3"}}, not_number(unit, "2,3")},
      {"empty part", {{unit, ",5"}}, not_number(unit, "")},
      {"negative part", {{unit, "-1,5"}}, not_number(unit, "-1")},
      {"lone plus", {{unit, "+,5"}}, not_number(unit, "+")},
      {"unit is read first", {{unit, "x"}, {integration, "y"}}, no_comma(unit, "x")},
      {"integration before documentation", {{integration, "2,1"}, {doc, "x"}}, warn_above},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A name missing from the map gives nullopt, which differs from an empty string: {doc, ""} is
    // found and then fails for want of a comma.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    const auto result = build_time_options(false, env);
    // The ASSERT lines leave the whole test, not just the row, so later rows do not run after one
    // fails; an EXPECT mismatch lets them go on.
    if (!c.stop.empty()) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, c.stop);
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error().message;
    const TimeOptions& t = result.value();
    EXPECT_EQ(t.unit.warn, c.unit.warn);
    EXPECT_EQ(t.unit.critical, c.unit.critical);
    EXPECT_EQ(t.integration.warn, c.integration.warn);
    EXPECT_EQ(t.integration.critical, c.integration.critical);
    EXPECT_EQ(t.documentation.warn, c.documentation.warn);
    EXPECT_EQ(t.documentation.critical, c.documentation.critical);
    // No row has a setting for the unknown kind, so its limits are the same in every successful
    // row.
    EXPECT_EQ(t.unknown.warn, std::chrono::seconds(60));
    EXPECT_EQ(t.unknown.critical, std::chrono::seconds(120));
  }
}

// Milliseconds past what a Duration holds must not wrap into a small or
// negative threshold.
TEST(BuildTimeOptions, HugeThresholdsSaturate) {
  // In microseconds the warn part is 9223372036854776000, just past the signed 64-bit maximum of
  // 9223372036854775807; the critical part is 2^64 - 1, which would turn into -1 if read as
  // signed.
  auto env = [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == settings::integration_time)
      return "9223372036854776,18446744073709551615";
    return std::nullopt;
  };
  const auto result = build_time_options(true, env);
  ASSERT_TRUE(result.ok());
  const TimeOptions& t = result.value();
  EXPECT_TRUE(t.error_on_excess);
  EXPECT_EQ(t.integration.warn, Duration::max());
  EXPECT_EQ(t.integration.critical, Duration::max());
  // A year is still below the saturated limit, while a threshold wrapped to a negative value would
  // make this true.
  EXPECT_FALSE(t.is_warn(TestKind::integration, std::chrono::hours(24 * 365)));
}

}  // namespace
}  // namespace runner
