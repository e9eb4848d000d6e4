/*
 * Gathers results during the run and turns them into one XML document at its end. run_start writes
 * only the XML declaration, test_result stores a copy of what it is given, and run_finish builds
 * the rest from the totals and the stored results. Captured output therefore stays in memory until
 * the run ends, and a run that never reaches run_finish leaves nothing but the declaration.
 */
#include "runner/reports/junit.h"

#include <string>
#include <utility>
#include <vector>

#include "runner/reports/seconds.h"
#include "runner/reports/xml_escape.h"

namespace runner {
namespace {

std::string_view class_name(TestKind kind) {
  switch (kind) {
    case TestKind::integration: return "integration";
    case TestKind::unit: return "unit";
    case TestKind::documentation: return "documentation";
    case TestKind::unknown: return "unknown";
  }
  return "unknown";
}

// Holds its own copy of what it shows: the descriptor handed to a result
// need not outlive the call.
struct StoredResult {
  TestKind kind;
  std::string name;
  TestOutcome outcome;
  Duration duration;
  std::string captured;
};

class JunitReport final : public Report {
 public:
  JunitReport(std::unique_ptr<TermWriter> out, bool show_output)
      : out_(std::move(out)), show_output_(show_output) {}

  Status run_start(std::size_t, std::optional<std::uint64_t>) override {
    // No line feed follows, so the testsuites element starts on the same line.
    return out_->write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  }

  Status test_start(const TestDescriptor&) override { return {}; }
  Status test_timeout(const TestDescriptor&, Duration) override { return {}; }

  Status test_result(const TestDescriptor& desc, const TestOutcome& outcome,
                     std::optional<Duration> exec_time, std::string_view captured,
                     const RunStats&) override {
    // Results are kept in order of arrival, which becomes their order in the document. A missing
    // time is stored as zero, so the time attribute is always there.
    results_.push_back(
        {desc.kind, desc.name, outcome, exec_time.value_or(Duration{0}), std::string(captured)});
    return {};
  }

  Result<bool> run_finish(const RunStats& stats) override {
    std::string doc = "<testsuites>";
    doc += R"(<testsuite name="test" package="test" id="0" errors="0" failures=")";
    // The counts come from stats, not from the stored results, and so cover ignored tests too.
    doc += std::to_string(stats.failed);
    doc += R"(" tests=")";
    doc += std::to_string(stats.total);
    doc += R"(" skipped=")";
    doc += std::to_string(stats.ignored);
    doc += R"(" >)";
    for (const StoredResult& r : results_) append_testcase(doc, r);
    // The text now holds all that is needed, so the stored copies are released before the write.
    results_.clear();
    doc += "<system-out/><system-err/></testsuite></testsuites>\n";
    if (Status st = out_->write(doc); !st) return st.error();
    if (Status st = out_->flush(); !st) return st.error();
    return stats.failed == 0;
  }

 private:
  void append_testcase(std::string& doc, const StoredResult& r) const {
    using K = TestOutcome::Kind;
    // An ignored test shows only in the skipped count: with five results, two of them ignored, the
    // suite holds three testcase elements.
    if (r.outcome.kind == K::ignored) return;
    // Names and messages are escaped: a failure message always holds a
    // line feed, and a quote or '<' in either would break the document.
    doc += R"(<testcase classname=")";
    append_xml_attribute(doc, class_name(r.kind));
    doc += R"(" name=")";
    append_xml_attribute(doc, r.name);
    doc += R"(" time=")";
    doc += format_seconds(r.duration);
    doc += '"';
    switch (r.outcome.kind) {
      case K::ok:
      case K::bench:
      case K::ignored:
        // Output of a passed test or a benchmark is written only on request; without it the
        // element closes itself.
        if (r.captured.empty() || !show_output_) {
          doc += "/>";
        } else {
          doc += "><system-out>" + cdata_form(r.captured) + "</system-out></testcase>";
        }
        return;
      case K::failed:
      case K::failed_with_message:
        doc += ">";
        if (r.outcome.kind == K::failed) {
          doc += R"(<failure type="assert"/>)";
        } else {
          doc += R"(<failure message=")";
          append_xml_attribute(doc, r.outcome.message);
          doc += R"(" type="assert"/>)";
        }
        // A failed test's output is written whatever show_output_ says.
        if (!r.captured.empty()) doc += "<system-out>" + cdata_form(r.captured) + "</system-out>";
        doc += "</testcase>";
        return;
      // The type tells this from an assertion failure. Captured output is not written for this
      // outcome.
      case K::time_limit: doc += R"(><failure type="timeout"/></testcase>)"; return;
    }
  }

  std::unique_ptr<TermWriter> out_;
  bool show_output_;
  std::vector<StoredResult> results_;
};

}  // namespace

std::unique_ptr<Report> make_junit_report(std::unique_ptr<TermWriter> out, bool show_output) {
  return std::make_unique<JunitReport>(std::move(out), show_output);
}

}  // namespace runner
