/*
 * Runs jq or xmllint with text on standard input and turns the result into a string that is empty
 * on success and holds the reason otherwise, so a test can compare it with an empty string. The
 * run functions add the configured program path, and verdict turns their ToolRun into that string.
 * A tool that could not start is kept apart from one that ran and failed.
 */
#include "selftests/reports/external_check.h"

#include <algorithm>
#include <variant>

#include "platform/platform.h"

namespace machine_reports_test {
namespace {

ToolRun run_tool(const std::string& program, const std::vector<std::string>& args,
                 std::string_view input) {
  ToolRun run;
  if (program.empty()) {
    run.err = "tool not found when the build was configured";
    return run;
  }
  platform::Command cmd{program, args, {}};
  auto res = platform::run_process(cmd, input);
  if (!res) {
    run.err = res.error().error.describe();
    return run;
  }
  auto& out = res.value();
  run.started = true;
  // Without an exit code the run counts as failed, because verdict accepts only 0.
  run.code = out.code.value_or(-1);
  run.out = std::move(out.out);
  run.err = std::move(out.err);
  return run;
}

std::string verdict(const ToolRun& run) {
  // Comes first because code is also -1 for a tool that never ran.
  if (!run.started) return "not started: " + run.err;
  if (run.code != 0) return "exit " + std::to_string(run.code) + ": " + run.err;
  return {};
}

}  // namespace

ToolRun run_jq(const std::vector<std::string>& args, std::string_view input) {
  return run_tool(MACHINE_REPORTS_JQ, args, input);
}

ToolRun run_xmllint(const std::vector<std::string>& args, std::string_view document) {
  std::vector<std::string> all = args;
  // Goes after the options, so a value such as the schema path stays next to its option.
  all.push_back("-");
  return run_tool(MACHINE_REPORTS_XMLLINT, all, document);
}

std::string jq_rejects(std::string_view lines) {
  // One compact object back per line in: a line split in two, or two
  // objects on one line, changes the count.
  const ToolRun run =
      run_jq({"-c", "if type == \"object\" then . else error(\"not an object\") end"}, lines);
  // The counts below are compared only once jq has accepted the input, so its own message wins
  // over a count mismatch.
  if (std::string v = verdict(run); !v.empty()) return v;
  // Comparing line feeds works because -c prints each object on a single line.
  const auto in_lines = std::count(lines.begin(), lines.end(), '\n');
  const auto out_lines = std::count(run.out.begin(), run.out.end(), '\n');
  if (in_lines != out_lines) {
    return "jq read " + std::to_string(out_lines) + " objects from " + std::to_string(in_lines) +
           " lines";
  }
  return {};
}

std::string xmllint_rejects(std::string_view document) {
  return verdict(run_xmllint({"--noout"}, document));
}

std::string junit_shape_rejects(std::string_view document) {
  return verdict(run_xmllint({"--noout", "--schema", MACHINE_REPORTS_JUNIT_XSD}, document));
}

}  // namespace machine_reports_test
