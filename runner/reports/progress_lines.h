// Lines that the pretty and terse reports write alike before and while the
// tests run: the listing line, the run header and the long-running notice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runner/core/descriptor.h"
#include "runner/core/outcome.h"
#include "runner/core/result.h"
#include "runner/core/term_writer.h"

namespace runner {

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

}  // namespace runner
