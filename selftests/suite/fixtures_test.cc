// The suite's registry, fixtures and checks, tested without running the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "platform/testing.h"
#include "runner/core/utf8.h"
#include "tests/run_records.h"
#include "tests/suite_fixtures.h"
#include "tests/suite_settings.h"

namespace {

using namespace suite;

// Binary mode keeps every byte of a line, so a column in the registry can be used as a byte
// offset. std::getline drops only the line feed. A file that cannot be opened gives an empty
// vector, so a caller must check for that before it indexes a line.
std::vector<std::string> source_lines() {
  std::ifstream in(HOOK_CHAIN_SOURCE, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A failed read comes back as marker text holding the path, so a comparison with the expected
// contents fails and shows which file was at fault.
std::string read_all(const std::string& path) {
  auto bytes = platform::read_file(path);
  return bytes ? bytes.value() : "<unreadable " + path + ">";
}

// A set, because the order of a directory listing is not fixed; comparing whole sets catches an
// extra entry as well as a missing one. The marker for a failed listing keeps it distinct from an
// empty directory, which gives an empty set.
std::set<std::string> entries(const std::string& dir) {
  auto names = platform::list_dir(dir);
  if (!names) return {"<unlistable>"};
  return {names.value().begin(), names.value().end()};
}

// ---------------------------------------------------------------- registry

TEST(Registry, PositionsNameEachTestFunctionInTheSourceFile) {
  const std::vector<std::string> lines = source_lines();
  ASSERT_FALSE(lines.empty()) << "cannot read " << HOOK_CHAIN_SOURCE;
  for (const runner::TestDescriptor* d : registry) {
    SCOPED_TRACE(d->name);
    const std::string_view name = d->name;
    // The bounds are asserted, not merely expected, because the line number indexes the vector
    // next: 0 would wrap around and a number past the end would read outside it.
    ASSERT_GE(d->start_line, 1u);
    ASSERT_LE(d->start_line, lines.size());
    const std::string& line = lines[d->start_line - 1];
    EXPECT_EQ(d->end_line, d->start_line);
    // The end column is one past the name: a name of 10 bytes that starts at column 6 ends at
    // column 16.
    EXPECT_EQ(d->end_col, d->start_col + name.size());
    ASSERT_GE(d->start_col, 1u);
    EXPECT_EQ(line.substr(d->start_col - 1, name.size()), name) << line;
    // The text before the name must be exactly these five bytes, which pins every test function to
    // column 6 of a line that starts with its return type.
    EXPECT_EQ(line.substr(0, d->start_col - 1), "void ") << line;
    // Since the end column is exclusive and counted from 1, subtracting 1 gives the offset of the
    // first byte after the name.
    EXPECT_EQ(line.substr(d->end_col - 1, 3), "() ") << line;
  }
}

TEST(Registry, BodiesStandInTheirFixedOrder) {
  const std::vector<std::string_view> order = {
      "hook_check_no_messages_returns_empty", "hook_check_drains_pending_message",
      "hook_check_clears_idle_ready",         "hook_idle_sets_idle_ready",
      "hook_idle_leaves_messages_for_poll",   "session_cache_populated_on_lookup",
      "full_hook_chain_deliver_check_idle"};
  // The start lines are gathered in the order of the names above, so what is tested is the order
  // in the source file, not the order of entries in the registry.
  std::vector<std::size_t> lines;
  for (std::string_view name : order) {
    const auto it = std::find_if(std::begin(registry), std::end(registry),
                                 [&](const runner::TestDescriptor* d) { return d->name == name; });
    // Stops here for a missing name, because the iterator is dereferenced on the next line.
    ASSERT_NE(it, std::end(registry)) << name;
    lines.push_back((*it)->start_line);
  }
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
}

// ---------------------------------------------------------------- checks

TEST(Checks, EqualityMessages) {
  // An empty third argument leaves out the colon and text after "failed". The single space before
  // "right" lines its colon up with that of "left".
  EXPECT_EQ(equality_failure(1, 0, ""), "assertion `left == right` failed\n  left: 1\n right: 0");
  EXPECT_EQ(
      equality_failure(-1, 0, "hook-idle should always exit 0"),
      "assertion `left == right` failed: hook-idle should always exit 0\n  left: -1\n right: 0");
  // The value is -(2^53 + 1), which a double cannot hold, so a detour through floating point would
  // print another last digit.
  EXPECT_EQ(equality_failure(std::int64_t{-9007199254740993}, 1, "x"),
            "assertion `left == right` failed: x\n  left: -9007199254740993\n right: 1");
  // The largest 64-bit unsigned value would print as -1 if it passed through a signed type.
  EXPECT_EQ(equality_failure(std::size_t{18446744073709551615u}, 1, ""),
            "assertion `left == right` failed\n  left: 18446744073709551615\n right: 1");
}

TEST(Checks, UnsignedAndSignedCompareByValue) {
  // -1 must not equal the largest unsigned value through a conversion.
  EXPECT_THROW(CHECK_EQ(std::size_t{18446744073709551615u}, -1), runner::TestFailure);
  // Operands of different signedness still compare equal when their values are equal; only the
  // conversion of a negative value is ruled out.
  EXPECT_NO_THROW(CHECK_EQ(std::size_t{1}, 1));
}

// The text of this file from a failure's line and column on.
std::string text_at(const runner::SourcePos& pos) {
  std::ifstream in(HOOK_CHAIN_FIXTURES_SOURCE, std::ios::binary);
  std::string line;
  // Reads exactly pos.line lines, so the last one read is the wanted line, counted from 1. The
  // count is tested before the read, so no further line replaces it.
  for (std::size_t n = 0; n < pos.line && std::getline(in, line);) ++n;
  // Also covers a line that is empty or was never read: column 1 is already past its size of 0.
  // The marker returned then starts with no check's name, so the caller's starts_with fails and
  // prints it instead of substr throwing.
  if (pos.column < 1 || pos.column > line.size())
    return "<no column " + std::to_string(pos.column) + ">";
  return line.substr(pos.column - 1);
}

// A failure names the check itself: its line, and its own column wherever it
// stands in the statement.
TEST(Checks, FailuresCarryMessageAndPosition) {
  // Runs a step that must raise a TestFailure and returns a copy, which outlives the handler. If
  // nothing is raised, the test is marked failed and a blank failure is returned, so the
  // expectations that follow still have an object to look at. Exceptions of other types pass
  // through to the test framework.
  const auto caught = [](auto&& step) -> runner::TestFailure {
    try {
      step();
    } catch (const runner::TestFailure& failure) {
      return failure;
    }
    ADD_FAILURE() << "no failure raised";
    return runner::TestFailure("", runner::SourcePos{"", 0, 0});
  };
  const runner::TestFailure plain =
      caught([] { CHECK(1 + 1 == 3, "sums, got: " + std::string("2")); });
  EXPECT_EQ(plain.message(), "sums, got: 2");
  // The failure names the suite's source under a fixed path with a backslash, not the file this
  // check stands in. That is why text_at opens its own constant path and uses only the line and
  // column.
  EXPECT_STREQ(plain.pos().file, "tests\\hook_chain.cpp");
  EXPECT_TRUE(text_at(plain.pos()).starts_with("CHECK(1 + 1 == 3")) << text_at(plain.pos());

  // The text of the condition is handed over by the caller, not taken from the first argument: the
  // condition here is a plain false, yet the message shows the expression given as a string.
  const runner::TestFailure expr =
      caught([] { CHECK_EXPR(false, "!perch.join(\".idle-ready\").exists()"); });
  EXPECT_EQ(expr.message(), "assertion failed: !perch.join(\".idle-ready\").exists()");
  EXPECT_TRUE(text_at(expr.pos()).starts_with("CHECK_EXPR(false")) << text_at(expr.pos());

  // The check stands on a later line than the lambda's start, so a position taken from the
  // enclosing statement would show up as wrong text.
  const runner::TestFailure equal = caught([] {
    const int sum = 1 + 1;
    CHECK_EQ_MSG(sum, 3, "sums");
  });
  EXPECT_TRUE(text_at(equal.pos()).starts_with("CHECK_EQ_MSG(sum")) << text_at(equal.pos());

  // The fields are filled so that each can be found in the message: call, path, message and code
  // become "mkdir /x: Permission denied (os error 13)", after the general text that MUST puts
  // before it.
  platform::Error error;
  error.call = "mkdir";
  error.path = "/x";
  error.message = "Permission denied";
  error.os_code = 13;
  // MUST accepts a Status, which carries no value, as well as the Result used further down; both
  // raise the same kind of failure.
  const runner::TestFailure generic = caught([&] { MUST(platform::Status(error)); });
  EXPECT_EQ(generic.message(),
            "an operation that must succeed returned an error: mkdir /x: Permission denied (os "
            "error 13)");
  EXPECT_TRUE(text_at(generic.pos()).starts_with("MUST(platform::Status(error))"))
      << text_at(generic.pos());

  // A check inside an expression: the column of the check, not of the statement.
  const runner::TestFailure assigned = caught([&] {
    // MUST is an expression that yields the value on success. Here it throws before the string is
    // initialized, so the line after it only keeps the compiler from warning of an unused
    // variable.
    const std::string bytes = MUST(platform::Result<std::string>(error));
    (void)bytes;
  });
  EXPECT_TRUE(text_at(assigned.pos()).starts_with("MUST(platform::Result<std::string>(error))"))
      << text_at(assigned.pos());
  const runner::TestFailure guarded = caught([] {
    // The check follows the condition on the same line, so its column must be that of FAIL_WITH
    // and not of the if.
    if (1 + 1 == 2) FAIL_WITH("failed");
  });
  EXPECT_TRUE(text_at(guarded.pos()).starts_with("FAIL_WITH(\"failed\")"))
      << text_at(guarded.pos());
}

// No body of the suite returns a status, so the suite never takes the
// non-zero branch; it stays as the test function's contract for any body.
TEST(Checks, OnlyANonZeroStatusIsAFailureText) {
  EXPECT_EQ(termination_result(0), std::nullopt);
  EXPECT_EQ(termination_result(2),
            "the test returned a termination value with a non-zero status code (2) which indicates "
            "a failure");
}

TEST(Checks, BlankMeansUnicodeWhiteSpaceOnly) {
  // The case of a zero byte gives its length explicitly: built from the literal alone, the view
  // would end at that byte, be empty, and so count as blank.
  const struct {
    std::string_view text;
    bool blank;
  } cases[] = {
      {"", true},
      {" \t\r\n\v\f", true},
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80", true},                      // U+0085 U+00A0 U+1680
      {"\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", true},  // U+2000 U+200A U+2028 U+2029
      {"\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", true},              // U+202F U+205F U+3000
      {" x ", false},
      {"\xE2\x80\x8B", false},  // zero width space: not white space
      {"\xEF\xBB\xBF", false},  // byte-order mark
      {"\xEF\xBF\xBD", false},  // replacement character
      {"\n\xE2\x80\x8B\n", false},
      {std::string_view("\0", 1), false},
      // Bytes that are not UTF-8 are no white space, not even where a loose
      // decoding would read a blank out of them: the tool's output reaches
      // the check decoded, with U+FFFD in their place.
      {"\xC0\xA0", false},          // overlong blank
      {"\xE0\x80\x89", false},      // overlong tab
      {"\xF0\x80\x80\xA0", false},  // overlong blank, four bytes
      {"\xC2", false},              // cut U+0085
      {" \xE3\x80", false},         // cut U+3000 after a blank
      {"\x85", false},              // a lone continuation byte
      {"\xED\xA0\x80", false},      // a surrogate
      {" \xFF\n", false},
  };
  for (const auto& c : cases) {
    // PrintToString escapes bytes that cannot be printed, so the trace of a failing case stays
    // readable.
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(is_blank(c.text), c.blank);
    // Decoding must not change the verdict. The bytes C0 A0, for instance, decode to replacement
    // characters, which are not white space either, so both forms give false.
    EXPECT_EQ(is_blank(runner::utf8_lossy(c.text)), c.blank)
        << "as the tool's output reaches the check";
  }
}

// ---------------------------------------------------------------- fixtures: bytes

TEST(Fixtures, SettingsTextForOrdinaryPathsIsTheFixedText) {
  // Backslashes in the tool's path become forward slashes, so none needs escaping in the document,
  // and LIVE is the same path followed by " live".
  EXPECT_EQ(
      settings_text("C:\\Tools\\vorn\\vorn.exe"),
      R"({"env":{"VORN":"C:/Tools/vorn/vorn.exe","LIVE":"C:/Tools/vorn/vorn.exe live"},"hooks":{}})");
  EXPECT_EQ(settings_text("/opt/vorn/bin/vorn"),
            R"({"env":{"VORN":"/opt/vorn/bin/vorn","LIVE":"/opt/vorn/bin/vorn live"},"hooks":{}})");
}

TEST(Fixtures, SettingsTextStaysValidJsonForAnyPath) {
  // The second column is what a parser gives back, so it is written without JSON escapes: in
  // C:\a"b\vorn.exe the backslashes have become slashes while the quote is unchanged.
  const struct {
    std::string_view exe;
    std::string_view vorn;  // the path as the document holds it
  } cases[] = {
      {"/opt/a\"b/vorn", "/opt/a\"b/vorn"},
      {"C:\\a\"b\\vorn.exe", "C:/a\"b/vorn.exe"},
      {"/opt/tab\there/vorn", "/opt/tab\there/vorn"},
      {"/opt/\x01/vorn", "/opt/\x01/vorn"},
      {"/opt/caf\xC3\xA9/vorn", "/opt/caf\xC3\xA9/vorn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.exe)));
    const std::string text = settings_text(c.exe);
    // With exceptions turned off, invalid text gives a discarded value, which the next line
    // asserts on with the text shown. The ordered type matters for the comparison with dump()
    // below: the default type sorts its members and would put LIVE before VORN.
    const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << text;
    EXPECT_EQ(doc["env"]["VORN"], c.vorn);
    EXPECT_EQ(doc["env"]["LIVE"], std::string(c.vorn) + " live");
    EXPECT_EQ(doc.dump(), text);  // compact, members in their order
  }
}

// Any path the OS accepts gives a document: bytes that are not UTF-8 pass
// through as they are instead of ending every test with an exception.
TEST(Fixtures, SettingsTextKeepsBytesThatAreNotUtf8) {
  const struct {
    std::string_view exe;
    std::string_view vorn;  // the path's bytes as the document holds them
  } cases[] = {
      {"/opt/\xFF\xFE/vorn", "/opt/\xFF\xFE/vorn"},
      {"/opt/caf\xE9/vorn", "/opt/caf\xE9/vorn"},            // Latin-1
      {"/opt/\xC3/vorn", "/opt/\xC3/vorn"},                  // cut sequence
      {"/opt/\xED\xA0\x80/vorn", "/opt/\xED\xA0\x80/vorn"},  // surrogate
      {"C:\\x\x80\"y\\vorn.exe", "C:/x\x80\\\"y/vorn.exe"},
      {"/opt/\xFF\x01\n/vorn", "/opt/\xFF\\u0001\\n/vorn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.exe)));
    std::string text;
    // The library's own dump() throws on invalid UTF-8 by default, so the assignment is wrapped to
    // report a throw against the case that caused it.
    ASSERT_NO_THROW(text = settings_text(c.exe));
    // The last quote inside each raw string belongs to the JSON: the first one ends with the quote
    // that opens the value of VORN, and the path's bytes follow directly.
    EXPECT_EQ(text, R"({"env":{"VORN":")" + std::string(c.vorn) + R"(","LIVE":")" +
                        std::string(c.vorn) + R"( live"},"hooks":{}})");
  }
}

TEST(Fixtures, JsonStringsEscapeExactlyAsRequired) {
  const struct {
    std::string_view raw;
    std::string_view escaped;
  } cases[] = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {std::string_view("\0", 1), R"(\u0000)"},
      {"\x01\x0b\x1f", R"(\u0001\u000b\u001f)"},
      {"\x7f", "\x7f"},
      {"/", "/"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.raw)));
    EXPECT_EQ(hook_payload(c.raw, std::nullopt),
              R"({"session_id":")" + std::string(c.escaped) + "\"}");
    // json_string_body returns the escaped text without enclosing quotes, so it must equal the
    // column itself, while the payload above adds the quotes and the member around it.
    EXPECT_EQ(json_string_body(c.raw), c.escaped) << "the settings path escapes as the payloads do";
  }
}

TEST(Fixtures, PayloadBytes) {
  // Without an event name the member is left out altogether, rather than written as null or empty;
  // with one it follows the session id.
  EXPECT_EQ(hook_payload("test-session-msg-002", std::nullopt),
            R"({"session_id":"test-session-msg-002"})");
  EXPECT_EQ(hook_payload("test-session-idle-004", "Stop"),
            R"({"session_id":"test-session-idle-004","hook_event_name":"Stop"})");
}

TEST(Fixtures, AgentRecordKeepsMemberOrderAndEscapes) {
  // The start time, mode and state are the same in both calls; only the agent, session and process
  // id vary. The process id is a JSON number, without quotes.
  EXPECT_EQ(agent_record("msg-agent", "test-session-msg-002", 4242),
            R"({"vorn_id":"msg-agent","started":"12:00:00 PDT","mode":"listen","pid":4242,)"
            R"("session_id":"test-session-msg-002","state":"listener"})");
  // The largest 32-bit unsigned value must print in full, where a signed type would turn it into
  // -1.
  EXPECT_EQ(agent_record("a\"b", "s\x01\n", 4294967295u),
            R"({"vorn_id":"a\"b","started":"12:00:00 PDT","mode":"listen","pid":4294967295,)"
            R"("session_id":"s\u0001\n","state":"listener"})");
}

TEST(Fixtures, MessageFileNameAndContent) {
  // The name joins the seconds and nine digits of nanoseconds into one decimal number without
  // leading zeros, then adds the second argument after a dash. {1, 7} gives 1 and 000000007, thus
  // 1000000007, while {0, 5} gives just 5.
  EXPECT_EQ(message_file_name({0, 0}, 99999), "0-99999.msg");
  EXPECT_EQ(message_file_name({0, 5}, 1), "5-1.msg");
  EXPECT_EQ(message_file_name({1700000000, 123456789}, 99999), "1700000000123456789-99999.msg");
  EXPECT_EQ(message_file_name({1, 7}, 2), "1000000007-2.msg")
      << "nanoseconds padded to nine digits";
  // Beyond 64 bits of nanoseconds the name keeps every digit.
  EXPECT_EQ(message_file_name({18446744073709551615u, 999999999}, 7),
            "18446744073709551615999999999-7.msg");
  const std::string content = message_file_content("late-sender", "Late message for idle drain");
  EXPECT_EQ(content, "__REPLY_TO__:late-sender\nLate message for idle drain");
  // The 52 bytes are 13 for the marker with its colon, 11 for the sender, 1 for the line feed and
  // 27 for the body, so nothing is added at the end.
  EXPECT_EQ(content.size(), 52u);
}

TEST(Fixtures, WhichInboxEntriesAreMessageFiles) {
  // The rule looks at the part after the last dot and needs something before that dot: ".msg" has
  // nothing there and does not count, while "..msg" has a dot there and does. Case matters, and a
  // trailing dot leaves an empty ending.
  const struct {
    std::string_view name;
    bool counts;
  } cases[] = {
      {"a.msg", true}, {"a.b.msg", true},    {"..msg", true},  {"1-99999.msg", true},
      {".msg", false}, {"a.msg.txt", false}, {"a.MSG", false}, {"a.", false},
      {"msg", false},  {"a.msg.", false},    {"amsg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_message_file(c.name), c.counts) << c.name;
  // Of the four names only a.msg and b.msg count, which shows that the count applies the rule
  // tested above.
  EXPECT_EQ(count_message_files({"a.msg", "a.txt", ".msg", "b.msg"}), 2u);
}

// ---------------------------------------------------------------- fixtures: on disk

TEST(SandboxHome, LaysOutExactlyTheThreeFiles) {
  // Declared outside the inner block, so the path is still known once the home has been destroyed
  // and its removal can be tested.
  std::string path;
  {
    const SandboxHome home = MUST(make_sandbox_home());
    path = home.path();
    EXPECT_TRUE(platform::is_absolute(path));
    const std::string name = path.substr(path.rfind(platform::path_separator()) + 1);
    // The name is ".tmp" and six more characters.
    EXPECT_EQ(name.size(), 10u);
    EXPECT_TRUE(name.starts_with(".tmp")) << name;
    // Comparing the complete set shows that nothing else is laid out; the two folders below are
    // tested the same way.
    EXPECT_EQ(entries(path), (std::set<std::string>{".claude", ".qev"}));
    const std::string claude = platform::join_path(path, ".claude");
    const std::string qev = platform::join_path(path, ".qev");
    EXPECT_EQ(entries(claude), (std::set<std::string>{"settings.json", "LIVE_AGENT_IDS.json"}));
    EXPECT_EQ(entries(qev), (std::set<std::string>{"last-seen-version.json"}));
    EXPECT_EQ(
        read_all(platform::join_path(claude, "settings.json")),
        R"({"env":{"VORN":"/opt/vorn/bin/vorn","LIVE":"/opt/vorn/bin/vorn live"},"hooks":{}})");
    EXPECT_EQ(read_all(platform::join_path(claude, "LIVE_AGENT_IDS.json")),
              R"({"ids":[],"last_used":""})");
    EXPECT_EQ(read_all(platform::join_path(qev, "last-seen-version.json")),
              R"({"version":"1.10.23"})");
  }
  // The home's destructor ran at the end of the block above and must have taken the folder and its
  // files with it.
  EXPECT_FALSE(platform::exists(path).value());
}

// A kept path is quoted for the OS's own shell only where that shell would
// split or expand it; the usual path stays as it is.
TEST(SandboxHome, KeptPathsPasteIntoTheShell) {
  // For a POSIX shell the path is put in single quotes, and a quote inside ends them, stands
  // escaped and opens them again: it's becomes 'it'\''s'. For cmd it is put in double quotes, and
  // only for characters that matter there, so $, ~ and the apostrophe stay bare while a comma or
  // an equals sign needs quotes.
  const struct {
    const char* path;
    const char* sh;
    const char* cmd;
  } cases[] = {
      {"/tmp/.tmpAbC123", "/tmp/.tmpAbC123", "/tmp/.tmpAbC123"},
      {"C:\\users\\root\\Temp\\.tmpAbC123", "'C:\\users\\root\\Temp\\.tmpAbC123'",
       "C:\\users\\root\\Temp\\.tmpAbC123"},
      {"/tmp/my dir/.tmpX", "'/tmp/my dir/.tmpX'", "\"/tmp/my dir/.tmpX\""},
      {"/tmp/it's/.tmpX", "'/tmp/it'\\''s/.tmpX'", "/tmp/it's/.tmpX"},
      {"/tmp/$HOME/[x]/.tmpX", "'/tmp/$HOME/[x]/.tmpX'", "/tmp/$HOME/[x]/.tmpX"},
      {"/tmp/*?/.tmpX", "'/tmp/*?/.tmpX'", "\"/tmp/*?/.tmpX\""},
      {"/tmp/~x/.tmpX", "'/tmp/~x/.tmpX'", "/tmp/~x/.tmpX"},
      {"/tmp/gr\xC3\xBC\xC3\x9F/.tmpX", "/tmp/gr\xC3\xBC\xC3\x9F/.tmpX",
       "/tmp/gr\xC3\xBC\xC3\x9F/.tmpX"},
      {"/tmp/100%/a,b=c/.tmpX", "/tmp/100%/a,b=c/.tmpX", "\"/tmp/100%/a,b=c/.tmpX\""},
      {"C:\\a&b\\(x)\\.tmpX", "'C:\\a&b\\(x)\\.tmpX'", "\"C:\\a&b\\(x)\\.tmpX\""},
      {"C:\\a;b^c\\.tmpX", "'C:\\a;b^c\\.tmpX'", "\"C:\\a;b^c\\.tmpX\""},
      {"/tmp/line\nfeed", "'/tmp/line\nfeed'", "\"/tmp/line\nfeed\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The second argument selects cmd's rules, so both forms are tested on either platform.
    EXPECT_EQ(pasteable_path(c.path, false), c.sh);
    EXPECT_EQ(pasteable_path(c.path, true), c.cmd);
  }
}

TEST(SandboxHome, MovingHandsOverTheOneRemoval) {
  SandboxHome first = MUST(make_sandbox_home());
  const std::string path = first.path();
  {
    SandboxHome second = std::move(first);
    // The path moves along unchanged: the folder itself is neither renamed nor made again.
    EXPECT_EQ(second.path(), path);
    EXPECT_TRUE(
        first.path().empty());  // NOLINT(bugprone-use-after-move): a moved-from home owns nothing
  }
  // The first home is still in scope here, but the removal went to the second one, which ended
  // with the block.
  EXPECT_FALSE(platform::exists(path).value());
  SandboxHome target = MUST(make_sandbox_home());
  const std::string replaced = target.path();
  // Assignment must remove the folder the target already owned before that path is overwritten, or
  // nothing would be left to remove it. The temporary on the right gives up its own folder, so its
  // destruction must leave the new one in place.
  target = MUST(make_sandbox_home());
  EXPECT_FALSE(platform::exists(replaced).value());
  EXPECT_TRUE(platform::exists(target.path()).value());
}

// The child half of the test below, run only by it (in a temporary folder
// of its own): a home in which one file cannot be removed (immutable on
// Linux, which takes root; held open on Windows), released as at the end of
// a test, after one that goes. The test itself passes.
TEST(SandboxHomeChild, LeavesAFileThatCannotBeRemoved) {
  // The variable is set by the parent test alone, so an ordinary run of this program skips this
  // half.
  if (!platform::get_env("SUITE_HOME_CHILD")) GTEST_SKIP() << "the child half of a test";
  { const SandboxHome removed = MUST(make_sandbox_home()); }
  SandboxHome home = MUST(make_sandbox_home());
  // The file lies a level below the home, so the warning has to name a nested path, which the
  // parent's pattern expects.
  const std::string held = join(home.path(), {".qev", "held"});
  MUST(platform::write_file(held, "x"));
  // Declared outside the branch so that the file is still open when the home is released below; a
  // stream local to the branch would already have closed it.
  std::optional<std::ofstream> open;
  if (SELFTESTS_ON_WINDOWS) {
    open.emplace(held, std::ios::app);
  } else if (const platform::Status made = platform::testing::set_immutable(held, true); !made) {
    // The parent looks for this skip in the output and skips in turn. The home is still removable
    // at this point and goes with the scope.
    GTEST_SKIP() << "no immutable file here: " << made.error().describe();
  }
  { const SandboxHome released = std::move(home); }
  // Closed only now, after the release has met the open file and given its warning.
  open.reset();
}

// A home that stays is named in one line on standard error, outside the
// test's output, and the verdict stands.
TEST(SandboxHome, ThatStaysIsNamedOnStandardErrorAlone) {
  // The child makes its homes in here, so the parent knows where to look for the one that stays.
  // All three variables are set because POSIX systems read TMPDIR and Windows reads TMP and TEMP.
  const std::string temp = MUST(platform::create_temp_dir());
  const platform::Command child{
      SUITE_FIXTURE_TESTS,
      {"--gtest_filter=SandboxHomeChild.*"},
      {{"SUITE_HOME_CHILD", "1"}, {"TMPDIR", temp}, {"TMP", temp}, {"TEMP", temp}}};
  // The result is not asserted until the cleanup below is done: an early return would leave the
  // folder behind with a file in it that resists removal.
  const auto ran = platform::run_process(child, "");
  // Removable again, however the child ended.
  std::error_code ec;
  // With an error code passed, a folder that cannot be opened gives an empty walk instead of an
  // exception. The flag has to be cleared on each file before remove_dir_all, because Linux
  // refuses to unlink an immutable file.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp, ec)) {
    if (entry.is_regular_file(ec))
      (void)platform::testing::set_immutable(entry.path().string(), false);
  }
  platform::remove_dir_all(temp);
  ASSERT_TRUE(ran.ok()) << ran.error().error.describe();
  const platform::ChildOutput& out = ran.value();
  // Tested before the exit code and the warning: a skipped child also exits with 0 but has no
  // warning to show.
  if (contains(out.out, "[  SKIPPED ]")) GTEST_SKIP() << out.out;
  EXPECT_EQ(out.code, 0) << out.out;
  // The Windows form holds two backslashes, which a regular expression reads as one.
  const std::string separator = SELFTESTS_ON_WINDOWS ? "\\\\" : "/";
  const std::string stayed = SELFTESTS_ON_WINDOWS
                                 ? R"(NtOpenFile \.qev\\held: .* \(os error 32\))"
                                 : R"(unlinkat \.qev/held: Operation not permitted \(os error 1\))";
  // The folder's path is literal text, so each special character in it gets a backslash before it:
  // a.b becomes a\.b, where $& stands for the character matched. regex_match needs all of standard
  // error to fit, so a second warning, or one for the home that was removed, fails the test.
  const std::regex line("warning: could not remove " +
                        std::regex_replace(temp, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)") +
                        separator + R"(\.tmp[A-Za-z0-9]{6}: )" + stayed + "\n");
  EXPECT_TRUE(std::regex_match(out.err, line)) << out.err;
  EXPECT_FALSE(contains(out.out, "could not remove")) << out.out;
}

TEST(Perch, LaysOutOneAgentAndKeepsItsInboxWhenMadeAgain) {
  const SandboxHome home = MUST(make_sandbox_home());
  const std::string perch = MUST(make_perch(home.path(), "cache-agent", "test-session-cache-006"));
  EXPECT_EQ(perch, join(home.path(), {".qev", "vornery", "cache-agent"}));
  EXPECT_EQ(entries(perch), (std::set<std::string>{"inbox", "info.json", "ready"}));
  // The inbox exists from the start but is empty; a folder that cannot be listed would give the
  // marker instead.
  EXPECT_EQ(entries(platform::join_path(perch, "inbox")), std::set<std::string>{});
  // The record carries the process id of the running test itself.
  EXPECT_EQ(read_all(platform::join_path(perch, "info.json")),
            agent_record("cache-agent", "test-session-cache-006", platform::process_id()));
  EXPECT_EQ(read_all(platform::join_path(perch, "ready")), "");

  // A file put in by hand shows whether the second call clears the inbox. That call must return
  // the same path and write info.json anew with the other session, yet leave the message where it
  // is.
  MUST(platform::write_file(join(perch, {"inbox", "1-99999.msg"}), "x"));
  EXPECT_EQ(MUST(make_perch(home.path(), "cache-agent", "test-session-other-008")), perch);
  EXPECT_EQ(entries(platform::join_path(perch, "inbox")), std::set<std::string>{"1-99999.msg"});
  EXPECT_EQ(read_all(platform::join_path(perch, "info.json")),
            agent_record("cache-agent", "test-session-other-008", platform::process_id()));
  // Another agent gets a folder beside the first one and does not replace it.
  MUST(make_perch(home.path(), "chain-agent", "test-session-chain-007"));
  EXPECT_EQ(entries(join(home.path(), {".qev", "vornery"})),
            (std::set<std::string>{"cache-agent", "chain-agent"}));
}

// ---------------------------------------------------------------- spool database

TEST(Spool, HoldsOnePendingRowAfterTheInsert) {
  const SandboxHome home = MUST(make_sandbox_home());
  const std::string perch = MUST(make_perch(home.path(), "msg-agent", "s"));
  SpoolDb db = MUST(SpoolDb::open(home.path(), perch));
  MUST(db.execute_batch(create_messages_table));
  MUST(db.insert("friend", "Hello from integration test", 0, 0));
  EXPECT_EQ(MUST(db.query_int(count_pending)), 1);
  EXPECT_EQ(MUST(db.query_int(count_delivered)), 0);
  // The conditions check that each argument of insert reached its own column. The value returned
  // is the id, which is 1 for the first row of a new table.
  EXPECT_EQ(MUST(db.query_int("SELECT id FROM messages WHERE from_id = 'friend' AND "
                              "body = 'Hello from integration test' AND created_at = 0 AND "
                              "ttl_seconds = 0")),
            1);
  // Run again on the same file, the table stays and the rows add up.
  MUST(db.execute_batch(create_messages_table));
  MUST(db.insert("friend", "again", 0, 0));
  EXPECT_EQ(MUST(db.query_int(count_pending)), 2);
  // Closed explicitly so that an error on closing fails the test.
  MUST(db.close());
}

TEST(Spool, ErrorsNameTheKindCodeAndSqliteText) {
  const SandboxHome home = MUST(make_sandbox_home());
  // SQLite creates a database file that is missing but not the folders above it, so the open fails
  // with its code 14.
  auto missing = SpoolDb::open(home.path(), join(home.path(), {"no", "such", "dir"}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().describe(), "SQLITE_CANTOPEN (14): unable to open database file");

  // Declared after the home, so it is destroyed before the home removes its folder.
  SpoolDb db = MUST(SpoolDb::open(home.path(), home.path()));
  // This table lacks ttl_seconds and is made first. The suite's own statement then succeeds but
  // leaves the existing table alone, so the mismatch only shows at the insert, with SQLite's own
  // text.
  MUST(db.execute_batch("CREATE TABLE messages (from_id TEXT, body TEXT, created_at INTEGER)"));
  MUST(db.execute_batch(create_messages_table));
  const platform::Status inserted = db.insert("friend", "body", 0, 0);
  ASSERT_FALSE(inserted.ok());
  EXPECT_EQ(inserted.error().describe(),
            "SQLITE_ERROR (1): table messages has no column named ttl_seconds");

  // The suite's queries are counts, which always give a row. The branch stays
  // because a column read without a row gives 0, which a check that nothing
  // is left pending would take for a pass.
  const auto no_row = db.query_int("SELECT 1 WHERE 0");
  ASSERT_FALSE(no_row.ok());
  EXPECT_EQ(no_row.error().describe(), "query returned no row: SELECT 1 WHERE 0");
}

// ---------------------------------------------------------------- driver

TEST(Driver, StagesMapToTheirMessages) {
  platform::Error error;
  error.call = "posix_spawn";
  error.path = "/x/vorn";
  error.message = "No such file or directory";
  error.os_code = 2;
  // Taken from the error itself, so the cases below test only which text goes before it and not
  // how an error is described.
  const std::string d = error.describe();
  // The first two texts introduce a failure to start and a failure to wait; the third is the
  // tool's name, used in the messages about its limits.
  const RunFailureTexts texts{"failed to spawn hook-idle", "failed to wait on hook-idle",
                              "hook-idle"};
  SuiteSettings settings;
  // The messages take their limits from the shared suite settings, so these are set before the
  // cases run and put back to the defaults at the end, lest later tests see them. The timeout is
  // shown by its text, "2.5", not computed from the 2500 milliseconds.
  settings.max_output = 4096;
  settings.tool_timeout = ToolTimeout{std::chrono::milliseconds(2500), "2.5"};
  set_suite_settings(settings);
  // The stream matters only where the output limit is hit, and is left empty elsewhere. The two
  // limit stages are given the same error as the others, but their expected texts leave its
  // description out.
  const struct {
    platform::ProcessStage stage;
    std::string expected;
    std::optional<platform::StdStream> stream = std::nullopt;
  } cases[] = {
      {platform::ProcessStage::spawn, "failed to spawn hook-idle: " + d},
      {platform::ProcessStage::wait, "failed to wait on hook-idle: " + d},
      {platform::ProcessStage::write_input,
       "an operation that must succeed returned an error: " + d},
      {platform::ProcessStage::read_output,
       "an operation that must succeed returned an error: " + d},
      {platform::ProcessStage::output_limit,
       "an operation that must succeed returned an error: hook-idle wrote more than 4096 bytes to "
       "standard output",
       platform::StdStream::out},
      {platform::ProcessStage::output_limit,
       "an operation that must succeed returned an error: hook-idle wrote more than 4096 bytes to "
       "standard error",
       platform::StdStream::err},
      {platform::ProcessStage::time_limit,
       "an operation that must succeed returned an error: hook-idle ran longer than 2.5 seconds"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_failure_message(platform::ProcessError{c.stage, error, c.stream}, texts),
              c.expected);
  }
  set_suite_settings(SuiteSettings{});
}

// The trace's first line of standard error: the line alone, decoded, and
// cut on a character's boundary once longer than the bound.
TEST(Driver, FirstLineIsCutOnACharactersBoundary) {
  const std::string fffd = "\xEF\xBF\xBD";
  // The bound counts decoded bytes and leaves out the " [cut]" mark. Nine digits and a two-byte
  // character make 11 bytes, so the whole character goes and nine remain. Four invalid bytes
  // decode to 12 bytes, of which three characters, 9 bytes, fit. Six digits and a four-byte
  // character make exactly 10 and stay whole.
  const struct {
    const char* what;
    std::string bytes;
    std::string shown;  // at a bound of 10 bytes
  } cases[] = {
      {"empty", "", ""},
      {"the first line only", "short\nsecond", "short"},
      {"a carriage return before the line feed", "crlf\r\nnext", "crlf"},
      {"exactly the bound", "0123456789\nnext", "0123456789"},
      {"a byte past it", "0123456789a", "0123456789 [cut]"},
      {"a two-byte character across the bound", "012345678\xC3\xBC", "012345678 [cut]"},
      {"a four-byte character across it", "01234567\xF0\x9F\x98\x80", "01234567 [cut]"},
      {"a four-byte character inside it", "012345\xF0\x9F\x98\x80", "012345\xF0\x9F\x98\x80"},
      {"invalid bytes, each three once decoded", "\xFF\xFF\xFF\xFF", fffd + fffd + fffd + " [cut]"},
      {"a line far longer than the bound", std::string(1 << 20, 'y'), "yyyyyyyyyy [cut]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(first_line_cut(c.bytes, 10), c.shown);
  }
}

// ---------------------------------------------------------------- settings

TEST(Settings, ValuesAndTheirStops) {
  using std::chrono::nanoseconds;
  const char* const timeout_stop =
      "should be a positive number of seconds up to 31536000 (a year), such as 2.5.";
  // A row names one variable and the result of setting it alone; fields left out stand for the
  // defaults. An empty value counts as unset for the timeout and for keep-failed, but stops the
  // run for the output limit.
  const struct {
    const char* name;
    const char* value;
    // What the value gives, or with `stop` set, the end of the stop message.
    std::size_t max_output = default_max_output;
    // Digits past the nanosecond are dropped, not rounded: 1.0000000019 gives 1000000001 ns. The
    // limit of a year is applied after that, so 31536000.0000000009 is accepted as exactly a year,
    // while 31536000.000000001 is one nanosecond too long.
    std::optional<nanoseconds> timeout = std::nullopt;
    bool keep_failed = false;
    bool trace = false;
    // When this is set the read must fail, and the other expected values in the row are not
    // compared.
    const char* stop = nullptr;
    const char* shown = nullptr;  // the timeout as messages show it; none: the value
  } cases[] = {
      {"HOOKRUN_MAX_OUTPUT", "1", 1},
      {"HOOKRUN_MAX_OUTPUT", "18446744073709551615", SIZE_MAX},
      {"HOOKRUN_MAX_OUTPUT", "0", 0, {}, false, false, "should be a positive decimal integer."},
      {"HOOKRUN_MAX_OUTPUT", "", 0, {}, false, false, "should be a positive decimal integer."},
      {"HOOKRUN_MAX_OUTPUT", "+5", 0, {}, false, false, "should be a positive decimal integer."},
      {"HOOKRUN_MAX_OUTPUT", "5 ", 0, {}, false, false, "should be a positive decimal integer."},
      {"HOOKRUN_MAX_OUTPUT",
       "18446744073709551616",
       0,
       {},
       false,
       false,
       "should be a positive decimal integer."},
      {"HOOKRUN_TOOL_TIMEOUT", "", default_max_output},
      {"HOOKRUN_TOOL_TIMEOUT", "2", default_max_output, nanoseconds(2000000000)},
      {"HOOKRUN_TOOL_TIMEOUT", "0.25", default_max_output, nanoseconds(250000000)},
      {"HOOKRUN_TOOL_TIMEOUT", "1.0000000019", default_max_output, nanoseconds(1000000001)},
      // Either side of the point may be left out, not both.
      {"HOOKRUN_TOOL_TIMEOUT", ".5", default_max_output, nanoseconds(500000000), false, false,
       nullptr, "0.5"},
      {"HOOKRUN_TOOL_TIMEOUT", "5.", default_max_output, nanoseconds(5000000000), false, false,
       nullptr, "5"},
      {"HOOKRUN_TOOL_TIMEOUT", "007.250", default_max_output, nanoseconds(7250000000)},
      // Up to a year, exactly.
      {"HOOKRUN_TOOL_TIMEOUT", "31536000", default_max_output, nanoseconds(31536000000000000)},
      {"HOOKRUN_TOOL_TIMEOUT", "31536000.0000000009", default_max_output,
       nanoseconds(31536000000000000)},
      {"HOOKRUN_TOOL_TIMEOUT", "31536000.000000001", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_TOOL_TIMEOUT", "31536001", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_TOOL_TIMEOUT", "99999999999", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_TOOL_TIMEOUT", "0", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_TOOL_TIMEOUT", "0.0", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_TOOL_TIMEOUT", ".0", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_TOOL_TIMEOUT", ".", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_TOOL_TIMEOUT", "1.5.2", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_TOOL_TIMEOUT", " 1", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_TOOL_TIMEOUT", "-1", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_TOOL_TIMEOUT", "1e3", 0, {}, false, false, timeout_stop},
      {"HOOKRUN_KEEP_FAILED", "1", default_max_output, {}, true},
      {"HOOKRUN_KEEP_FAILED", "0", default_max_output},
      {"HOOKRUN_KEEP_FAILED", "", default_max_output},
      {"HOOKRUN_KEEP_FAILED", "true", 0, {}, false, false, "should be 0 or 1."},
      {"HOOKRUN_TRACE", "1", default_max_output, {}, false, true},
      {"HOOKRUN_TRACE", "on", 0, {}, false, false, "should be 0 or 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // The settings are read through this lookup instead of the real environment, so a variable set
    // on the machine cannot affect a case. Each name but the row's own is reported as unset.
    const auto read = read_suite_settings([&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == c.name) return c.value;
      return std::nullopt;
    });
    if (c.stop) {
      ASSERT_FALSE(read.ok());
      EXPECT_TRUE(read.error().starts_with(std::string(c.name) + " is `" + c.value + "`, "))
          << read.error();
      EXPECT_TRUE(read.error().ends_with(c.stop)) << read.error();
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().max_output, c.max_output);
    EXPECT_EQ(read.value().tool_timeout.has_value(), c.timeout.has_value());
    // The expectation above does not stop the test when the two disagree, so both are tested again
    // before they are dereferenced.
    if (c.timeout && read.value().tool_timeout) {
      EXPECT_EQ(read.value().tool_timeout->length, *c.timeout);
      // The text is the value as typed, with a bare point tidied: .5 is shown as 0.5 and 5. as 5,
      // while 007.250 keeps its zeros.
      EXPECT_EQ(read.value().tool_timeout->text, c.shown ? c.shown : c.value);
    }
    EXPECT_EQ(read.value().keep_failed, c.keep_failed);
    EXPECT_EQ(read.value().trace, c.trace);
  }
}

// The replay script for POSIX shells: an odd byte in a word stays that byte,
// and a variable that names the home or a path in it names the copy.
TEST(Replay, ShellWordsMeanNothingToTheShell) {
  platform::Command cmd;
  cmd.program = "/opt/vorn's/bin/vorn";
  cmd.args = {"hook-check", "a b", "$HOME", "`x`", "it's", "line\nfeed", "%PATH%", ""};
  // HOME is the home itself and becomes "$home" alone. QEV_HOME lies below it, so "$home" is
  // followed by the rest in single quotes. BESIDE only begins with the same characters and is a
  // different folder, so it must be kept whole.
  cmd.env = {{"HOME", "/tmp/h o'me"},
             {"QEV_HOME", "/tmp/h o'me/.q'ev"},
             {"BESIDE", "/tmp/h o'me2"},
             {"VORN_SESSION_ID", "$(rm -rf x)"}};
  const std::string script = replay_sh(cmd, "/tmp/h o'me");
  const std::string tail =
      "export HOME=\"$home\"\n"
      "export QEV_HOME=\"$home\"'/.q'\\''ev'\n"
      "export BESIDE='/tmp/h o'\\''me2'\n"
      "export VORN_SESSION_ID='$(rm -rf x)'\n"
      "exec '/opt/vorn'\\''s/bin/vorn' 'hook-check' 'a b' '$HOME' '`x`' 'it'\\''s' "
      "'line\nfeed' '%PATH%' '' <\"$here/stdin\"\n";
  EXPECT_TRUE(script.starts_with("#!/bin/sh\n")) << script;
  // Only the end of the script is compared in full; the arguments are all in single quotes there,
  // the empty one included, so $HOME and the backquotes reach the tool as plain text.
  EXPECT_TRUE(script.ends_with("fi\n" + tail)) << script;
}

// The Windows command line splits back into the same arguments, and cmd
// reads every value from a file, so none is parsed by it; a variable in the
// home keeps only its part below the home; a value cmd could not read back
// gives a script that refuses.
TEST(Replay, CmdScriptReadsItsValuesFromFiles) {
  EXPECT_EQ(windows_command_line("C:\\v\\vorn.exe", {"a", "b c", "", "q\"t", "end\\", "x\\\"y"}),
            "\"C:\\v\\vorn.exe\" a \"b c\" \"\" \"q\\\"t\" end\\ \"x\\\\\\\"y\"");
  platform::Command cmd;
  cmd.program = "C:\\v\\vorn.exe";
  cmd.args = {"deliver", "a&b", "100%"};
  // The home holds ! and ^, which cmd may act on when it reads a script. X is the home's path
  // short of its last characters, so it is no path in the home and must be kept whole.
  cmd.env = {{"HOME", "C:\\t\\h!o^me"}, {"QEV_HOME", "C:\\t\\h!o^me\\.qev"}, {"X", "C:\\t\\h!o^"}};
  const CmdReplay replay = replay_cmd(cmd, "C:\\t\\h!o^me");
  // One file for each of the three variables and one for the command line.
  ASSERT_EQ(replay.files.size(), 4u);
  // HOME equals the home, so nothing is left below it and the file holds just a line end.
  EXPECT_EQ(replay.files[0], (std::pair<std::string, std::string>{"variable1", "\r\n"}));
  EXPECT_EQ(replay.files[1], (std::pair<std::string, std::string>{"variable2", "\\.qev\r\n"}));
  EXPECT_EQ(replay.files[2], (std::pair<std::string, std::string>{"variable3", "C:\\t\\h!o^\r\n"}));
  EXPECT_EQ(replay.files[3].second, "\"C:\\v\\vorn.exe\" deliver a&b 100%\r\n");
  EXPECT_EQ(replay.script.find("h!o"), std::string::npos) << "no value is in the script";
  EXPECT_EQ(replay.script.find("a&b"), std::string::npos) << "no value is in the script";
  // The script joins the copy's path and the part read from the second file. The exclamation marks
  // are delayed expansion, which cmd performs after parsing the line, so special characters in a
  // value are not parsed again.
  EXPECT_NE(replay.script.find("set \"QEV_HOME=!HOOKRUN_REPLAY_COPY!!HOOKRUN_REPLAY_V2!\"\r\n"),
            std::string::npos)
      << replay.script;
  EXPECT_NE(replay.script.find("set \"X=!HOOKRUN_REPLAY_V3!\"\r\n"), std::string::npos)
      << replay.script;
  // A value with a line feed would fill two lines of its file and could not be read back as one.
  // The result then has no files at all, and a script that ends with code 125.
  cmd.args.push_back("two\nlines");
  const CmdReplay refused = replay_cmd(cmd, "C:\\t\\h!o^me");
  EXPECT_TRUE(refused.files.empty());
  EXPECT_NE(refused.script.find("exit /b 125"), std::string::npos);
}

// A tool that cannot be started comes back as a value with its run's own
// text, which MUST turns into the test's failure unchanged.
TEST(Driver, RunsThatCannotStartAnswerWithTheirText) {
  const SandboxHome home = MUST(make_sandbox_home());
  // The three tools are run while this array is being built, so the loop only looks at finished
  // results. The texts differ by tool: deliver has wording of its own, without "spawn".
  const struct {
    ToolRun run;
    std::string_view prefix;
  } cases[] = {
      {run_hook_check(home.path(), "s"), "failed to spawn hook-check: "},
      {run_hook_idle(home.path(), "s"), "failed to spawn hook-idle: "},
      {run_deliver(home.path(), "a", "b", "body"), "deliver failed: "},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.run.ok()) << c.prefix << "/opt/vorn/bin/vorn is not there";
    const std::string& message = c.run.error().message;
    EXPECT_TRUE(message.starts_with(c.prefix)) << message;
    EXPECT_GT(message.size(), c.prefix.size()) << "the error's description follows";
    // A new result is built from the error alone, so MUST is certain to see a failure; its message
    // must equal the run's own, without the general text that MUST adds for other errors.
    try {
      (void)MUST(ToolRun(c.run.error()));
      ADD_FAILURE() << "no failure raised";
    } catch (const runner::TestFailure& failure) {
      EXPECT_EQ(failure.message(), message);
    }
  }
}

}  // namespace
