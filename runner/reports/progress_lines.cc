/*
 * Builds the shared text lines, each as one whole string for a single write_piece call, so a
 * line's parts are not written separately.
 */
#include "runner/reports/progress_lines.h"

#include <chrono>

#include "runner/reports/write_piece.h"

namespace runner {

std::string count_phrase(std::size_t n, std::string_view singular, std::string_view plural) {
  // Only 1 takes the singular; zero gives "0 tests".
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
  // The cast drops any fraction, so the two are equal only for whole seconds: 60000 ms gives "60
  // seconds", while 1500 ms is cut to 1 s, differs, and gives "1500 milliseconds".
  const auto seconds = duration_cast<std::chrono::seconds>(period);
  const std::string length =
      seconds == period
          ? count_phrase(static_cast<std::size_t>(seconds.count()), "second", "seconds")
          : count_phrase(
                static_cast<std::size_t>(duration_cast<std::chrono::milliseconds>(period).count()),
                "millisecond", "milliseconds");
  return write_piece(
      out, std::string("test ") + desc.name + " has been running for over " + length + "\n");
}

}  // namespace runner
