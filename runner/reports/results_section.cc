#include "runner/reports/results_section.h"

#include <algorithm>
#include <charconv>

#include "runner/core/utf8.h"

namespace runner {

Status write_piece(TermWriter& out, std::string_view text) {
  if (Status s = out.write(text); !s) return s;
  return out.flush();
}

Status write_coloured(TermWriter& out, bool colour, std::uint8_t colour_index,
                      std::string_view text) {
  if (!colour) return write_piece(out, text);
  if (Status s = out.fg(colour_index); !s) return s;
  if (Status s = out.write(text); !s) return s;
  if (Status s = out.reset(); !s) return s;
  return out.flush();
}

std::string count_phrase(std::size_t n, std::string_view singular, std::string_view plural) {
  return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

Status write_listing_line(TermWriter& out, const TestDescriptor& desc, std::string_view kind_word) {
  return write_piece(out, std::string(desc.name) + ": " + std::string(kind_word) + "\n");
}

Status write_run_header(TermWriter& out, std::size_t count,
                        std::optional<std::uint64_t> shuffle_seed) {
  std::string text = "\nrunning " + count_phrase(count, "test", "tests");
  if (shuffle_seed) text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  text += "\n";
  return write_piece(out, text);
}

Status write_long_running_notice(TermWriter& out, const TestDescriptor& desc, Duration period) {
  using std::chrono::duration_cast;
  const auto seconds = duration_cast<std::chrono::seconds>(period);
  const std::string length =
      seconds == period
          ? count_phrase(static_cast<std::size_t>(seconds.count()), "second", "seconds")
          : count_phrase(static_cast<std::size_t>(duration_cast<std::chrono::milliseconds>(period).count()),
                         "millisecond", "milliseconds");
  return write_piece(out, std::string("test ") + desc.name + " has been running for over " + length + "\n");
}

Status write_results_section(
    TermWriter& out, std::string_view title,
    const std::vector<std::pair<const TestDescriptor*, std::string>>& entries) {
  std::string heading = "\n" + std::string(title) + ":\n";
  if (Status s = write_piece(out, heading); !s) return s;

  std::string outputs;
  for (const auto& [desc, captured] : entries) {
    if (captured.empty()) continue;
    outputs += "---- ";
    outputs += desc->name;
    outputs += " stdout ----\n";
    outputs += utf8_lossy(captured);
    outputs += "\n";
  }
  if (!outputs.empty()) {
    if (Status s = write_piece(out, "\n"); !s) return s;
    if (Status s = write_piece(out, outputs); !s) return s;
  }

  if (Status s = write_piece(out, heading); !s) return s;
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.emplace_back(entry.first->name);
  std::sort(names.begin(), names.end());  // string_view compares bytes
  for (std::string_view name : names) {
    if (Status s = write_piece(out, "    " + std::string(name) + "\n"); !s) return s;
  }
  return {};
}

Status write_summary_line(TermWriter& out, bool colour, const RunStats& stats) {
  if (Status s = write_piece(out, "\ntest result: "); !s) return s;
  Status s = stats.failed == 0 ? write_coloured(out, colour, colour::green, "ok")
                               : write_coloured(out, colour, colour::red, "FAILED");
  if (!s) return s;
  std::string rest = ". " + std::to_string(stats.passed) + " passed; " +
                     std::to_string(stats.failed) + " failed; " +
                     std::to_string(stats.ignored) + " ignored; " +
                     std::to_string(stats.measured) + " measured; " +
                     std::to_string(stats.filtered_out) + " filtered out" +
                     "; finished in " + fixed_seconds(stats.exec_time, 2) + "s\n\n";
  return write_piece(out, rest);
}

std::string fixed_seconds(Duration d, int decimals) {
  double seconds = std::chrono::duration<double>(d).count();
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return "0";  // cannot happen for a duration within 64 bits
  return std::string(buf, end);
}

}  // namespace runner
