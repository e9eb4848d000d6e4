// How reports reach the screen: the terminal writer for this environment and
// whether colour is used at all.
#pragma once

#include <memory>

#include "runner/core/options.h"
#include "runner/core/term_writer.h"

namespace runner {

// Picks the writer from the environment: TERM with a terminfo entry gives a
// terminfo writer; TERM set without an entry and MSYSCON == "mintty.exe"
// gives the built-in mintty entry; anything else the console-attribute
// writer. A terminfo writer on a Windows console turns the console's escape
// processing on for its life, and where the console refuses it the
// console-attribute writer is used instead. Never fails and never reports a
// failed lookup.
std::unique_ptr<TermWriter> make_terminal_writer();

// always -> on; never -> off; auto -> no capture is off and standard output
// is a terminal.
bool colour_enabled(ColorConfig colour, bool nocapture);

}  // namespace runner
