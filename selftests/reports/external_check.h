// Runs jq and xmllint over report output, as the programs that read our
// reports would. Their paths are fixed at configure time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace machine_reports_test {

// Whether this build's programs can run jq and xmllint. A Windows build has
// neither, and its tests leave those checks out.
inline constexpr bool kExternalTools = MACHINE_REPORTS_TOOLS != 0;

struct ToolRun {
  bool started = false;
  int code = -1;
  std::string out;
  std::string err;  // or why the tool could not be started
};

// jq with `args`, the JSON text on standard input.
ToolRun run_jq(const std::vector<std::string>& args, std::string_view input);
// xmllint with `args` and "-" (the document on standard input).
ToolRun run_xmllint(const std::vector<std::string>& args, std::string_view document);

// Empty when every line of `lines` (each ending in a line feed) is one JSON
// object to jq; otherwise what jq said.
std::string jq_rejects(std::string_view lines);
// Empty when xmllint finds the document well formed; otherwise its message.
std::string xmllint_rejects(std::string_view document);
// Empty when the document validates against our JUnit shape schema.
std::string junit_shape_rejects(std::string_view document);

}  // namespace machine_reports_test
