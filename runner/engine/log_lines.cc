/*
 * Formats log lines as plain strings and leaves writing them to the caller. Each line ends in its
 * own line feed, so the caller can write them one after another.
 */
#include "runner/engine/log_lines.h"

#include <cstdio>

namespace runner::engine {
namespace {

std::string outcome_text(const TestOutcome& outcome) {
  using Kind = TestOutcome::Kind;
  switch (outcome.kind) {
    case Kind::ok: return "ok";
    case Kind::failed: return "failed";
    case Kind::failed_with_message: return "failed: " + outcome.message;
    case Kind::ignored: return "ignored";
    case Kind::bench: return "measured";
    case Kind::time_limit: return "failed (time limit exceeded)";
  }
  // Reached only by a value outside the enumerators.
  return "failed";
}

}  // namespace

std::string run_log_line(const TestOutcome& outcome, std::string_view name,
                         std::optional<Duration> exec_time) {
  std::string line = outcome_text(outcome);
  line += ' ';
  line += name;
  if (exec_time) {
    char buf[64];
    // 1500 ms gives " <1.500s>". Even the largest Duration has only ten digits of seconds, so the
    // buffer is ample.
    std::snprintf(buf, sizeof buf, " <%.3fs>", std::chrono::duration<double>(*exec_time).count());
    line += buf;
  }
  line += '\n';
  return line;
}

std::string list_log_line(std::string_view kind_word, std::string_view name) {
  std::string line(kind_word);
  line += ' ';
  line += name;
  line += '\n';
  return line;
}

}  // namespace runner::engine
