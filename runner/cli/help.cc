// The help text: usage, one row per listed option, the explanation.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runner/cli/option_table.h"
#include "runner/cli/parse.h"
#include "runner/core/settings.h"
#include "runner/core/utf8.h"

namespace runner {
namespace {

// Counted in characters from the left edge. An option whose left part reaches this column gets its
// help on the next line.
constexpr std::size_t help_column = 24;
// Characters of help per line, indentation not counted, so a wrapped row ends at column 24 + 54 =
// 78 at most, unless a single word is longer than 54.
constexpr std::size_t wrap_width = 54;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The words are views into the line and stay usable only as long as the text behind it does; wrap
// copies them into its own strings.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Greedy fill to wrap_width; a line of the text without words yields nothing,
// so the indentation and blank lines inside the texts never show.
std::vector<std::string> wrap(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // The bound is inclusive, yet the last pass sets pos to size + 1 and so ends the loop. Empty
  // text makes one pass and yields no lines.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string current;
    std::size_t width = 0;
    for (std::string_view word : words_of(text.substr(pos, end - pos))) {
      // Characters, not bytes, so a non-ASCII word wraps like any other.
      const std::size_t w = utf8_char_count(word);
      // The first word is taken whatever its width, so an overlong one gets a line to itself
      // instead of being cut. After that the joining blank counts too: at width 50 a 3-character
      // word still fits (50 + 1 + 3 = 54), while a 4-character one starts a new line.
      if (current.empty()) {
        current = word;
        width = w;
      } else if (width + 1 + w <= wrap_width) {
        current += ' ';
        current += word;
        width += 1 + w;
      } else {
        lines.push_back(std::move(current));
        current = word;
        width = w;
      }
    }
    // Flushing at the end of each source line keeps the text's own line breaks; words are not
    // joined across them.
    if (!current.empty()) lines.push_back(std::move(current));
    pos = end + 1;
  }
  return lines;
}

std::string row(const cli::OptionSpec& spec) {
  std::string out = "    ";
  if (!spec.short_name.empty() && !spec.long_name.empty()) {
    out += "-" + std::string(spec.short_name) + ", ";
  } else if (!spec.short_name.empty()) {
    out += "-" + std::string(spec.short_name) + " ";
  } else {
    // As wide as "-q, ", so long names line up with or without a short one.
    out += "    ";
  }
  if (!spec.long_name.empty()) out += "--" + std::string(spec.long_name) + " ";
  out += spec.hint;
  const std::size_t width = utf8_char_count(out);
  const std::string indent(help_column, ' ');
  // With the leading blanks, "-h, --help " takes 15 characters and gets 9 more, "-Z
  // unstable-options" takes 23 and gets one, while "--include-ignored " already takes 26 and moves
  // its help to a new line.
  if (width < help_column) {
    out.append(help_column - width, ' ');
  } else {
    out += "\n" + indent;
  }
  bool first = true;
  for (const std::string& line : wrap(spec.help)) {
    if (!first) out += "\n" + indent;
    out += line;
    first = false;
  }
  return out;
}

std::string explanation() {
  using namespace settings;
  // The markers line up so that every " - " stands in one column.
  const std::string markers[] = {marker_test, marker_bench, marker_should_fail, marker_ignore};
  std::size_t widest = 0;
  for (const auto& m : markers) widest = std::max(widest, m.size() + 2);
  auto entry = [&](const std::string& marker, const std::vector<std::string>& lines) {
    const std::string tagged = "`" + marker + "`";
    // The tagged marker may not be longer than widest, or the unsigned subtraction wraps to a huge
    // count. Any marker passed to entry must therefore also stand in the markers array.
    std::string out = "    " + tagged + std::string(widest - tagged.size(), ' ') + " - ";
    // Four leading blanks, the padded marker and the three characters of " - ", so continuation
    // lines start under the first line's text.
    const std::string indent(4 + widest + 3, ' ');
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : indent) + lines[i] + "\n";
    return out;
  };
  return std::string(
             "The FILTER string is tested against the name of all tests, and only those\n"
             "tests whose names contain the filter are run. Multiple filter strings may\n"
             "be passed, which will run all tests matching any of the filters.\n"
             "\n"
             "By default, all tests are run in parallel. This can be altered with the\n"
             "--test-threads flag when running tests (set it to 1).\n"
             "\n"
             "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
             "the tests in random order. Pass the generated \"shuffle seed\" to\n"
             "--shuffle-seed to run the tests in the same order again. Note that\n"
             "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
             "parallel.\n"
             "\n"
             "All tests have their standard output and standard error captured by default.\n"
             "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
             "Logging is not captured by default.\n"
             "\n"
             "Test Attributes:\n"
             "\n") +
         entry(marker_test,
               {"Indicates a function is a test to be run. This function", "takes no arguments."}) +
         entry(marker_bench, {"Indicates a function is a benchmark to be run. This",
                              "function takes one argument (the benchmark handle)."}) +
         entry(marker_should_fail,
               {std::string("This function (also marked with `") + marker_test +
                    "`) will only pass if",
                "the code fails. A message may be provided, which the failure string must",
                std::string("contain: `") + marker_should_fail + "(expected = \"foo\")`."}) +
         entry(marker_ignore,
               {"When applied to a function which is already attributed as a",
                "test, then the test runner will ignore these tests during",
                "normal test runs. Running with --ignored or --include-ignored will run",
                "these tests."});
}

}  // namespace

std::string help_text(std::string_view program_name) {
  std::string out = "Usage: " + std::string(program_name) + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  for (const cli::OptionSpec& spec : cli::option_table()) {
    // Hidden options stay out of the help only; the parser looks them up in the same table and
    // still accepts them.
    if (spec.hidden) continue;
    out += row(spec) + "\n";
  }
  out += "\n\n";
  out += explanation();
  return out;
}

}  // namespace runner
