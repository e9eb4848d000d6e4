// The write-then-flush rule of the pretty and terse reports: each piece is
// flushed at once, so partial lines are visible while a test runs.
#pragma once

#include <cstdint>
#include <string_view>

#include "runner/core/outcome.h"
#include "runner/core/result.h"
#include "runner/core/term_writer.h"

namespace runner {

// Writes one piece of text and flushes it.
Status write_piece(TermWriter& out, std::string_view text);

// With colour on: set the colour, write, reset, flush. Off: write, flush.
Status write_coloured(TermWriter& out, bool colour, std::uint8_t colour_index,
                      std::string_view text);

}  // namespace runner
