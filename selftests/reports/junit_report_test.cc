// The JUnit report: the exact document, the CDATA form, and documents that
// XML readers accept whatever the tests printed or were called.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/core/utf8.h"
#include "runner/reports/junit.h"
#include "runner/reports/xml_escape.h"
#include "selftests/reports/external_check.h"
#include "selftests/reports/fake_writer.h"
#include "selftests/reports/machine_report_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace machine_reports_test;
using runner::testing::FakeWriter;
using runner::testing::Recording;
using K = runner::TestOutcome::Kind;

// Checks the JUnit report as exact documents, as escaping rules and as the text an XML reader gets
// back. The report writes the declaration at run_start, keeps the results it is given, and writes
// all the rest in one piece at run_finish; a test that skips run_start therefore sees a single
// write without a declaration. Expected documents are joined from kDecl, suite_open, the testcase
// elements and kSuiteEnd. The counts in the suite's opening come from the RunStats passed to
// run_finish, not from the kept results, so an empty RunStats gives zeros next to real testcases.
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// Holds the only raw line feed of a document; the declaration is not followed by one.
const std::string kSuiteEnd = "<system-out/><system-err/></testsuite></testsuites>\n";

// Takes the counts in the order they appear in the text: suite_open(2, 4, 1) gives failures 2,
// tests 4, skipped 1. The errors count stays 0 even when tests fail, and the space before the
// closing bracket is part of the exact form.
std::string suite_open(int failures, int tests, int skipped) {
  return R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures=")" +
         std::to_string(failures) + R"(" tests=")" + std::to_string(tests) + R"(" skipped=")" +
         std::to_string(skipped) + R"(" >)";
}

TEST(JunitReport, PassingRunWithoutTimes) {
  Recording log;
  auto report = runner::make_junit_report(std::make_unique<FakeWriter>(log), false);
  const auto a = integration_test("hook_check_a");
  const auto b = integration_test("hook_idle_b");
  runner::RunStats stats;
  stats.total = 2;
  // The seed 9 appears nowhere in the expected document, and neither do the starts and the
  // long-running notice below.
  ASSERT_TRUE(report->run_start(2, 9));
  ASSERT_TRUE(report->test_start(a));
  ASSERT_TRUE(report->test_start(b));
  ASSERT_TRUE(report->test_timeout(a, std::chrono::seconds(60)));
  // b's result comes first, so its testcase does too: the document follows the order of results,
  // not of starts. A missing time is written as 0.
  ASSERT_TRUE(report->test_result(b, outcome(K::ok), std::nullopt, "", stats));
  // This output must not show up in the document, because the report was made with show output
  // off.
  ASSERT_TRUE(report->test_result(a, outcome(K::ok), std::nullopt, "printed\n", stats));
  // Only the declaration until the run finishes.
  EXPECT_EQ(log.writes, std::vector<std::string>{kDecl});
  stats.passed = 2;
  auto done = report->run_finish(stats);
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(done.value());

  ASSERT_EQ(log.writes.size(), 2u);
  EXPECT_EQ(log.writes[1],
            suite_open(0, 2, 0) +
                R"(<testcase classname="integration" name="hook_idle_b" time="0"/>)"
                R"(<testcase classname="integration" name="hook_check_a" time="0"/>)" +
                kSuiteEnd);
  // One flush, after the second write; the declaration is not flushed on its own.
  EXPECT_EQ(log.flushes_after, std::vector<std::size_t>{2});
  EXPECT_EQ(log.colour_calls, 0);
  if (kExternalTools) {
    EXPECT_EQ(xmllint_rejects(log.all()), "");
    EXPECT_EQ(junit_shape_rejects(log.all()), "");
  }
}

TEST(JunitReport, FailingRun) {
  Recording log;
  auto report = runner::make_junit_report(std::make_unique<FakeWriter>(log), false);
  const auto ok = integration_test("hook_check_a");
  const auto failed = integration_test("hook_check_fails");
  const auto slow = integration_test("hook_slow");
  const auto skipped = integration_test("hook_skipped");
  runner::RunStats stats;
  stats.total = 4;
  ASSERT_TRUE(report->run_start(4, std::nullopt));
  ASSERT_TRUE(report->test_result(ok, outcome(K::ok), 250ms, "", stats));
  ASSERT_TRUE(report->test_result(failed, outcome(K::failed), 1s, kFailureReport, stats));
  // A test over its time limit gets a failure of type timeout, and its output is dropped.
  ASSERT_TRUE(report->test_result(slow, outcome(K::time_limit), 1200ms, "slow\n", stats));
  // An ignored test gets no testcase element. It shows only in the counts, so the suite says 4
  // tests and 1 skipped above three testcases.
  ASSERT_TRUE(report->test_result(skipped, outcome(K::ignored), std::nullopt, "", stats));
  stats.passed = 1;
  // Counts both the failed test and the one that ran over its limit.
  stats.failed = 2;
  stats.ignored = 1;
  auto done = report->run_finish(stats);
  ASSERT_TRUE(done.ok());
  EXPECT_FALSE(done.value());

  // Each line of the output gets its own CDATA section, and the line feeds between them stand
  // outside as character references. The output starts and ends with a line feed, which leaves an
  // empty section at either end.
  const std::string cdata =
      "<![CDATA[]]>&#xA;"
      "<![CDATA[thread 'hook_check_fails' (4242) panicked at tests\\hook_chain.cpp:88:5:]]>&#xA;"
      "<![CDATA[assertion `left == right` failed]]>&#xA;"
      "<![CDATA[  left: 1]]>&#xA;"
      "<![CDATA[ right: 0]]>&#xA;"
      "<![CDATA[note: run with `HOOKRUN_BACKTRACE=1` environment variable to display a "
      "backtrace]]>&#xA;"
      "<![CDATA[]]>";
  const std::string want = kDecl + suite_open(2, 4, 1) +
                           R"(<testcase classname="integration" name="hook_check_a" time="0.25"/>)"
                           R"(<testcase classname="integration" name="hook_check_fails" time="1">)"
                           R"(<failure type="assert"/><system-out>)" +
                           cdata + "</system-out></testcase>" +
                           R"(<testcase classname="integration" name="hook_slow" time="1.2">)"
                           R"(<failure type="timeout"/></testcase>)" +
                           kSuiteEnd;
  EXPECT_EQ(log.all(), want);
  // Counted in the expected text, which the check above has compared with the real one: the
  // output's line feeds are all references, so the document stays on one line.
  EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), 1);
  if (kExternalTools) {
    EXPECT_EQ(xmllint_rejects(log.all()), "");
    EXPECT_EQ(junit_shape_rejects(log.all()), "");
  }
}

TEST(JunitReport, TestcasePieces) {
  struct Case {
    const char* what;
    bool show_output;
    runner::TestOutcome outcome;
    std::string captured;
    std::string piece;
  };
  // Stops before the end of the tag, because a case closes it either at once or after a failure or
  // output element.
  const std::string H = R"(<testcase classname="integration" name="t" time="0")";
  // A failure shows its output whatever the switch says, and a time limit hides it whatever the
  // switch says. In the case with a message, the message attribute comes before the type and its
  // line feed is a reference.
  const Case cases[] = {
      {"ok, output hidden", false, outcome(K::ok), "x", H + "/>"},
      {"ok, show output without output", true, outcome(K::ok), "", H + "/>"},
      {"ok, show output", true, outcome(K::ok), "x",
       H + "><system-out><![CDATA[x]]></system-out></testcase>"},
      {"failed without output", false, outcome(K::failed), "",
       H + R"(><failure type="assert"/></testcase>)"},
      {"failed with message, escaped", false,
       outcome(K::failed_with_message,
               "panic did not contain expected string\n"
               "      panic message: \"a<b & c\""),
       "o",
       H + R"(><failure message="panic did not contain expected string&#xA;      panic message: &quot;a&lt;b &amp; c&quot;" type="assert"/>)"
           "<system-out><![CDATA[o]]></system-out></testcase>"},
      {"time limit drops output", true, outcome(K::time_limit), "x",
       H + R"(><failure type="timeout"/></testcase>)"},
      {"ignored writes nothing", true, outcome(K::ignored), "x", ""},
  };
  const auto t = integration_test("t");
  for (const Case& c : cases) {
    Recording log;
    auto report = runner::make_junit_report(std::make_unique<FakeWriter>(log), c.show_output);
    ASSERT_TRUE(report->test_result(t, c.outcome, std::nullopt, c.captured, {}));
    ASSERT_TRUE(report->run_finish({}).ok());
    // Without run_start there is no declaration, so the whole suite is the first and only write.
    ASSERT_EQ(log.writes.size(), 1u);
    // The counts are zero even for the failed cases, since run_finish was given an empty RunStats.
    EXPECT_EQ(log.writes[0], suite_open(0, 0, 0) + c.piece + kSuiteEnd) << c.what;
  }
}

// The kept results are dropped once written: a second run_finish writes a suite again, but an
// empty one.
TEST(JunitReport, ResultsAreWrittenOnce) {
  Recording log;
  auto report = runner::make_junit_report(std::make_unique<FakeWriter>(log), false);
  ASSERT_TRUE(report->test_result(integration_test("t"), outcome(K::ok), std::nullopt, "", {}));
  ASSERT_TRUE(report->run_finish({}).ok());
  ASSERT_TRUE(report->run_finish({}).ok());
  ASSERT_EQ(log.writes.size(), 2u);
  EXPECT_EQ(log.writes[1], suite_open(0, 0, 0) + kSuiteEnd);
}

// The descriptor and texts handed to a result may be gone by the run finish.
TEST(JunitReport, KeepsItsOwnCopyOfEachResult) {
  Recording log;
  auto report = runner::make_junit_report(std::make_unique<FakeWriter>(log), false);
  {
    std::string name = "hook_check_a";
    std::string captured = "out";
    // Held by pointer so that the descriptor is gone at the end of the block, before run_finish
    // builds the document.
    auto desc = std::make_unique<runner::TestDescriptor>(integration_test(name.c_str()));
    ASSERT_TRUE(report->test_result(*desc, outcome(K::failed), std::nullopt, captured, {}));
    // The texts are overwritten before they are destroyed. A report that had kept only a view
    // would then be likely to show the x's instead of happening to find the old bytes.
    name.assign(name.size(), 'x');
    captured.assign(captured.size(), 'x');
    // The classname must still come out as integration, the kind the descriptor had when the
    // result was given.
    desc->kind = runner::TestKind::unit;
  }
  ASSERT_TRUE(report->run_finish({}).ok());
  EXPECT_EQ(log.all(), suite_open(0, 0, 0) +
                           R"(<testcase classname="integration" name="hook_check_a" time="0">)"
                           R"(<failure type="assert"/><system-out><![CDATA[out]]></system-out>)"
                           "</testcase>" +
                           kSuiteEnd);
}

TEST(JunitReport, WriteErrorsAreReturned) {
  Recording log;
  // Both writes fail, the declaration and then the suite, so each call has to return its own
  // error.
  log.fail_at_write = 1;
  log.fail_every_later_write = true;
  auto report = runner::make_junit_report(std::make_unique<FakeWriter>(log), false);
  EXPECT_FALSE(report->run_start(1, std::nullopt).ok());
  EXPECT_FALSE(report->run_finish({}).ok());
}

TEST(CdataForm, Steps) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string R = "\xEF\xBF\xBD";
  // CDATA has no escapes, so a sequence that must not appear whole is cut between two sections:
  // x]]>y becomes one ending in x]] and one starting with >y. An opening <? is cut the same way
  // between its two characters. Two line feeds in a row give two references with no empty section
  // between them, while one at the start or end leaves an empty section there. Each of the two
  // broken bytes gets its own replacement character.
  const Case cases[] = {
      {"plain", "<![CDATA[plain]]>"},
      {"\nx\n", "<![CDATA[]]>&#xA;<![CDATA[x]]>&#xA;<![CDATA[]]>"},
      {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
      {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
      {"]]><?", "<![CDATA[]]]]><![CDATA[><]]><![CDATA[?]]>"},
      {"cr\r\ttab", "<![CDATA[cr\r\ttab]]>"},
      {"bad\xff\xc3", "<![CDATA[bad" + R + R + "]]>"},
      // Characters XML 1.0 forbids, even in CDATA, get a visible substitute.
      {"\x1b[31mred\x1b[0m", "<![CDATA[\\u001b[31mred\\u001b[0m]]>"},
      {std::string(1, '\0') + "\x01\x08\x0b\x0c\x1f",
       "<![CDATA[\\u0000\\u0001\\u0008\\u000b\\u000c\\u001f]]>"},
      {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "<![CDATA[\\ufffe\\uffff\xef\xbf\xbd]]>"},
      {"\x7f\xc2\x85", "<![CDATA[\x7f\xc2\x85]]>"},  // allowed, if discouraged
  };
  for (const Case& c : cases)
    EXPECT_EQ(runner::cdata_form(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(XmlAttribute, Escaping) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Tab, CR and LF become references here, unlike the raw tab and CR in CDATA, because an XML
  // parser turns raw ones in an attribute into spaces. The last input is split after \x1b because
  // the letter e is a hex digit and would be taken into the escape.
  const Case cases[] = {
      {"hook_check_drains_pending_message", "hook_check_drains_pending_message"},
      {"a\"b'c<d>e&f", "a&quot;b&apos;c&lt;d&gt;e&amp;f"},
      {"line\nnext\r\ttab", "line&#xA;next&#xD;&#x9;tab"},
      {"\x1b"
       "e\xff",
       "\\u001be\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string out;
    runner::append_xml_attribute(out, c.in);
    EXPECT_EQ(out, c.out) << testing::PrintToString(c.in);
  }
}

// What an XML reader gets back: the document must parse, and the text it
// reads must be what the test printed, less only what XML cannot carry.
std::string xpath_string(const std::string& doc, const std::string& expr) {
  // The XPath string function gives the text of the first node that matches, with neighbouring
  // CDATA sections and references joined into one string.
  const ToolRun run = run_xmllint({"--xpath", "string(" + expr + ")"}, doc);
  // These are EXPECT checks because gtest's ASSERT forms return without a value and cannot be used
  // in a function that returns a string.
  EXPECT_TRUE(run.started) << run.err;
  EXPECT_EQ(run.code, 0) << run.err << "\n" << doc;
  std::string out = run.out;
  // Only one line feed is removed, so a line feed that ends the text itself is kept.
  if (!out.empty() && out.back() == '\n') out.pop_back();  // xmllint adds one
  return out;
}

TEST(JunitReport, ReadersGetTheTextBack) {
  if (!kExternalTools) GTEST_SKIP() << "no xmllint for this build";
  struct Case {
    std::string captured;
    std::string read_back;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {kFailureReport, kFailureReport},
      {"x]]>y]]]>z<![CDATA[w]]>", "x]]>y]]]>z<![CDATA[w]]>"},
      {"<?xml version=\"1.0\"?><?pi?>", "<?xml version=\"1.0\"?><?pi?>"},
      {"&amp; <b>bold</b> \"q\" 'a'", "&amp; <b>bold</b> \"q\" 'a'"},
      {"\x1b[32mok\x1b[0m\x07", "\\u001b[32mok\\u001b[0m\\u0007"},
      {"bad \xff\xfe utf8 \xc3", "bad " + R + R + " utf8 " + R},
      {"nc \xef\xbf\xbe\xef\xbf\xbf", "nc \\ufffe\\uffff"},
      {"\ttab\x7f", "\ttab\x7f"},
      // A CR stays in the section as it was printed and readers turn it into
      // a line feed; the LF of a CRLF is a reference outside the section, so
      // a CRLF reads back as two line feeds.
      {"crlf\r\nlone\r", "crlf\n\nlone\n"},
  };
  const auto t = integration_test("t");
  for (const Case& c : cases) {
    Recording log;
    auto report = runner::make_junit_report(std::make_unique<FakeWriter>(log), true);
    // Writes the declaration, so xmllint gets the complete document.
    ASSERT_TRUE(report->run_start(2, std::nullopt));
    // The same text goes in as a passed and as a failed result, so both ways of writing output are
    // read back. Show output is on, or the passed one would have none.
    ASSERT_TRUE(report->test_result(t, outcome(K::ok), std::nullopt, c.captured, {}));
    ASSERT_TRUE(report->test_result(t, outcome(K::failed), std::nullopt, c.captured, {}));
    ASSERT_TRUE(report->run_finish({}).ok());
    const std::string doc = log.all();
    // XPath counts from 1, so this is the passed result and the next check the failed one.
    EXPECT_EQ(xpath_string(doc, "//testcase[1]/system-out"), c.read_back)
        << testing::PrintToString(c.captured);
    EXPECT_EQ(xpath_string(doc, "//testcase[2]/system-out"), c.read_back)
        << testing::PrintToString(c.captured);
  }
}

TEST(JunitReport, NamesAndMessagesSurviveReading) {
  if (!kExternalTools) GTEST_SKIP() << "no xmllint for this build";
  auto t = integration_test("we\"ird <&> 'n'\nline\r\t\x1b");
  // Ends with the sequence that closes a CDATA section; in an attribute it needs no cutting, only
  // the escaped bracket.
  const std::string message =
      "panic did not contain expected string\n"
      "      panic message: \"<a & b>\"\n expected substring: \"]]>\"";
  Recording log;
  auto report = runner::make_junit_report(std::make_unique<FakeWriter>(log), false);
  ASSERT_TRUE(report->run_start(1, std::nullopt));
  ASSERT_TRUE(report->test_result(t, outcome(K::failed_with_message, message), 3ms, "", {}));
  runner::RunStats stats;
  stats.total = 1;
  stats.failed = 1;
  ASSERT_TRUE(report->run_finish(stats).ok());
  const std::string doc = log.all();
  EXPECT_EQ(junit_shape_rejects(doc), "");
  EXPECT_EQ(xpath_string(doc, "//testcase/@name"), "we\"ird <&> 'n'\nline\r\t\\u001b");
  EXPECT_EQ(xpath_string(doc, "//testcase/@classname"), "integration");
  // 3ms in seconds.
  EXPECT_EQ(xpath_string(doc, "//testcase/@time"), "0.003");
  EXPECT_EQ(xpath_string(doc, "//failure/@message"), message);
  // Still one line: attribute line feeds are references.
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 1);
}

TEST(JunitReport, ShapeOfEveryOutcome) {
  Recording log;
  auto report = runner::make_junit_report(std::make_unique<FakeWriter>(log), true);
  const auto t = integration_test("hook_check_a");
  runner::RunStats stats;
  ASSERT_TRUE(report->run_start(5, std::nullopt));
  for (K kind : {K::ok, K::failed, K::failed_with_message, K::ignored, K::time_limit}) {
    ASSERT_TRUE(report->test_result(t, outcome(kind, "m\n"), 1ns, "out\n", stats));
  }
  // The totals are set to agree with the five results above: three count as failed (failed, failed
  // with message, time limit), one as ignored and one as passed.
  stats.total = 5;
  stats.failed = 3;
  stats.ignored = 1;
  stats.passed = 1;
  ASSERT_TRUE(report->run_finish(stats).ok());
  if (kExternalTools) {
    EXPECT_EQ(junit_shape_rejects(log.all()), "") << log.all();
  }
}

}  // namespace
