// Pieces that the pretty and terse reports write alike: the listing line, the
// run header, the results sections and the summary line, and the
// write-then-flush rule that keeps partial lines visible at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/core/descriptor.h"
#include "runner/core/outcome.h"
#include "runner/core/report.h"
#include "runner/core/term_writer.h"

namespace runner {

// Writes one piece of text and flushes it.
Status write_piece(TermWriter& out, std::string_view text);

// With colour on: set the colour, write, reset, flush. Off: write, flush.
Status write_coloured(TermWriter& out, bool colour, std::uint8_t colour_index,
                      std::string_view text);

// "1 test", "2 tests": the count with the word that fits it.
std::string count_phrase(std::size_t n, std::string_view singular, std::string_view plural);

// "NAME: test|benchmark\n", a listed test.
Status write_listing_line(TermWriter& out, const TestDescriptor& desc, std::string_view kind_word);

// "\nrunning N test(s)[ (shuffle seed: S)]\n".
Status write_run_header(TermWriter& out, std::size_t count,
                        std::optional<std::uint64_t> shuffle_seed);

// "test NAME has been running for over 60 seconds\n" for a period of a
// minute; a period that is no whole number of seconds in milliseconds.
Status write_long_running_notice(TermWriter& out, const TestDescriptor& desc, Duration period);

// A titled block of captured outputs followed by the sorted names.
Status write_results_section(
    TermWriter& out, std::string_view title,
    const std::vector<std::pair<const TestDescriptor*, std::string>>& entries);

// "\ntest result: ok|FAILED. ... finished in S.SSs\n\n".
Status write_summary_line(TermWriter& out, bool colour, const RunStats& stats);

// Seconds with a fixed number of decimals, e.g. 1.234 for three.
std::string fixed_seconds(Duration d, int decimals);

}  // namespace runner
