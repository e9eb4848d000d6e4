/*
 * Writes run and listing events as JSON objects, one to a line. Each event method builds its
 * object as text, from a fixed opening through the fields that apply, and leaves it without the
 * closing brace; line() adds that and hands the whole line to the writer in one call. Names,
 * messages and captured output are escaped on the way in. The writer is flushed explicitly only by
 * the two finishing events, discovery_finish and run_finish.
 */
#include "runner/reports/json.h"

#include <string>
#include <utility>

#include "runner/core/json_escape.h"
#include "runner/core/utf8.h"
#include "runner/reports/seconds.h"

namespace runner {
namespace {

class JsonReport final : public Report {
 public:
  JsonReport(std::unique_ptr<TermWriter> out, bool show_output)
      : out_(std::move(out)), show_output_(show_output) {}

  Status discovery_start() override { return line(R"({ "type": "suite", "event": "discovery")"); }

  Status test_discovered(const TestDescriptor& desc, std::string_view kind_word) override {
    std::string s = R"({ "type": ")";
    // Goes in unescaped, so the caller must pass a word that needs no escaping.
    s += kind_word;
    s += R"(", "event": "discovered", "name": ")";
    append_json_escaped(s, desc.name);
    s += R"(", "ignore": )";
    s += desc.ignore ? "true" : "false";
    // Written even without a message, as an empty string, so the set of fields is the same for
    // every listed test.
    s += R"(, "ignore_message": ")";
    // Escaped, unlike a bare copy, so a quote or line feed in a message
    // cannot break the line.
    if (desc.ignore_message != nullptr) append_json_escaped(s, desc.ignore_message);
    s += R"(", "source_path": ")";
    append_json_escaped(s, desc.source_path);
    s += '"';
    append_number(s, "start_line", desc.start_line);
    append_number(s, "start_col", desc.start_col);
    append_number(s, "end_line", desc.end_line);
    append_number(s, "end_col", desc.end_col);
    return line(std::move(s));
  }

  Status discovery_finish(const ListCounts& counts) override {
    std::string s = R"({ "type": "suite", "event": "completed")";
    append_number(s, "tests", counts.tests);
    append_number(s, "benchmarks", counts.benchmarks);
    // The ignored count is not added in: 3 tests and 1 benchmark give a total of 4 however many
    // are ignored.
    append_number(s, "total", counts.tests + counts.benchmarks);
    append_number(s, "ignored", counts.ignored);
    if (Status st = line(std::move(s)); !st) return st;
    return out_->flush();
  }

  Status run_start(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override {
    std::string s = R"({ "type": "suite", "event": "started")";
    append_number(s, "test_count", test_count);
    if (shuffle_seed) append_number(s, "shuffle_seed", *shuffle_seed);
    return line(std::move(s));
  }

  // The type is test here even for a benchmark, whose result line can say bench, so a reader has
  // to pair the two lines by name.
  Status test_start(const TestDescriptor& desc) override {
    return line(named(R"({ "type": "test", "event": "started", "name": ")", desc) + "\"");
  }

  Status test_timeout(const TestDescriptor& desc, Duration) override {
    return line(named(R"({ "type": "test", "event": "timeout", "name": ")", desc) + "\"");
  }

  Status test_result(const TestDescriptor& desc, const TestOutcome& outcome,
                     std::optional<Duration> exec_time, std::string_view captured,
                     const RunStats&) override {
    using K = TestOutcome::Kind;
    std::string s = R"({ "type": ")";
    s += type_word(outcome.kind);
    s += R"(", "name": ")";
    append_json_escaped(s, desc.name);
    s += R"(", "event": ")";
    s += event_word(outcome.kind);
    s += '"';
    if (exec_time) {
      // Left unquoted so that it reads as a JSON number, in seconds.
      s += R"(, "exec_time": )";
      s += format_seconds(*exec_time);
    }
    // Without show_output_, output is attached for any outcome but ok, which takes in benchmark
    // and ignored results too. Empty output leaves the field out altogether.
    if ((show_output_ || outcome.kind != K::ok) && !captured.empty()) {
      s += R"(, "stdout": ")";
      // Tests can print any bytes, and the escaping passes those of 128 and above through, so
      // invalid UTF-8 has to be replaced first to keep the line valid JSON.
      append_json_escaped(s, utf8_lossy(captured));
      s += '"';
    }
    // A plain failure gets neither field, so readers must treat both message and reason as
    // optional.
    if (outcome.kind == K::failed_with_message) {
      s += R"(, "message": ")";
      append_json_escaped(s, outcome.message);
      s += '"';
    } else if (outcome.kind == K::time_limit) {
      s += R"(, "reason": "time limit exceeded")";
    }
    return line(std::move(s));
  }

  // An error means the report could not be written; false means it was written but tests failed. A
  // run in which nothing failed is ok, even if it ran no tests.
  Result<bool> run_finish(const RunStats& stats) override {
    std::string s = R"({ "type": "suite", "event": ")";
    s += stats.failed == 0 ? "ok" : "failed";
    s += '"';
    append_number(s, "passed", stats.passed);
    append_number(s, "failed", stats.failed);
    append_number(s, "ignored", stats.ignored);
    append_number(s, "measured", stats.measured);
    append_number(s, "filtered_out", stats.filtered_out);
    s += R"(, "exec_time": )";
    s += format_seconds(stats.exec_time);
    if (Status st = line(std::move(s)); !st) return st.error();
    if (Status st = out_->flush(); !st) return st.error();
    return stats.failed == 0;
  }

 private:
  // `, "name": value`, a number field after the one before it.
  static void append_number(std::string& s, std::string_view name, std::uint64_t value) {
    s += R"(, ")";
    s += name;
    s += R"(": )";
    s += std::to_string(value);
  }

  // The head must end with the opening quote of the name; the caller adds the closing one.
  static std::string named(std::string head, const TestDescriptor& desc) {
    append_json_escaped(head, desc.name);
    return head;
  }

  // A benchmark run as a plain test (without --bench) reports as a test.
  static std::string_view type_word(TestOutcome::Kind kind) {
    return kind == TestOutcome::Kind::bench ? "bench" : "test";
  }

  static std::string_view event_word(TestOutcome::Kind kind) {
    using K = TestOutcome::Kind;
    // There is no default case, so a compiler can warn when a new kind is not handled; the return
    // below covers values outside the enumeration.
    switch (kind) {
      case K::ok: return "ok";
      case K::ignored: return "ignored";
      case K::bench: return "ok";
      case K::failed:
      case K::failed_with_message:
      case K::time_limit: return "failed";
    }
    return "failed";
  }

  // One write per line, so lines never interleave; the writer passes each
  // complete line on, so no flush here.
  Status line(std::string text) {
    // Closes the object, so callers must pass text that still lacks its brace.
    text += " }\n";
    return out_->write(text);
  }

  std::unique_ptr<TermWriter> out_;
  bool show_output_;
};

}  // namespace

std::unique_ptr<Report> make_json_report(std::unique_ptr<TermWriter> out, bool show_output) {
  return std::make_unique<JsonReport>(std::move(out), show_output);
}

}  // namespace runner
