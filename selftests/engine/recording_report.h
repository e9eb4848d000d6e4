// A report that records the events it is handed, one short line each, and
// can be told to fail at a given event.
#pragma once

#include <string>
#include <vector>

#include "runner/core/report.h"

namespace engine_test {

inline std::string outcome_word(const runner::TestOutcome& o) {
  using Kind = runner::TestOutcome::Kind;
  switch (o.kind) {
    case Kind::ok: return "ok";
    case Kind::failed: return "failed";
    case Kind::failed_with_message: return "failed: " + o.message;
    case Kind::ignored: return "ignored";
    case Kind::bench: return "bench";
    case Kind::time_limit: return "time_limit";
  }
  return "?";
}

class RecordingReport : public runner::Report {
 public:
  std::vector<std::string> events;
  // Captured output per result, in result order.
  std::vector<std::string> outputs;
  // Statistics as the report saw them at each result: passed+failed.
  std::vector<std::size_t> seen_counted;
  // The period each long-running notice came with.
  std::vector<runner::Duration> notice_periods;
  // Fails the event with this index (0-based), when set.
  int fail_at = -1;

  runner::Status discovery_start() override { return record("discovery_start"); }
  runner::Status test_discovered(const runner::TestDescriptor& d, std::string_view kind) override {
    return record(std::string("discovered ") + d.name + " " + std::string(kind));
  }
  runner::Status discovery_finish(const runner::ListCounts& c) override {
    return record("discovery_finish " + std::to_string(c.tests) + " " +
                  std::to_string(c.benchmarks) + " " + std::to_string(c.ignored));
  }
  runner::Status run_start(std::size_t n, std::optional<std::uint64_t> seed) override {
    return record("run_start " + std::to_string(n) +
                  (seed ? " seed " + std::to_string(*seed) : ""));
  }
  runner::Status test_start(const runner::TestDescriptor& d) override {
    return record(std::string("start ") + d.name);
  }
  runner::Status test_timeout(const runner::TestDescriptor& d, runner::Duration period) override {
    notice_periods.push_back(period);
    return record(std::string("timeout ") + d.name);
  }
  runner::Status test_result(const runner::TestDescriptor& d, const runner::TestOutcome& o,
                             std::optional<runner::Duration>, std::string_view captured,
                             const runner::RunStats& stats) override {
    outputs.emplace_back(captured);
    seen_counted.push_back(stats.passed + stats.failed + stats.ignored + stats.measured);
    return record(std::string("result ") + d.name + " " + outcome_word(o));
  }
  runner::Result<bool> run_finish(const runner::RunStats& stats) override {
    runner::Status s = record("run_finish");
    if (!s) return s.error();
    return stats.failed == 0;
  }

  // Only the events that start with `prefix`.
  std::vector<std::string> only(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }

 private:
  runner::Status record(std::string event) {
    if (static_cast<int>(events.size()) == fail_at) {
      platform::Error e;
      e.kind = platform::ErrorKind::broken_pipe;
      e.call = "write";
      e.os_code = 32;
      e.message = "Broken pipe";
      events.push_back("FAILED " + event);
      return e;
    }
    events.push_back(std::move(event));
    return {};
  }
};

}  // namespace engine_test
