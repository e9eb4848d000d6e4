// The choice of terminal writer with its inputs made explicit, so tests can
// give it an environment, an output and a console of their own.
#pragma once

#include <memory>

#include "runner/core/term_writer.h"
#include "runner/term/console_writer.h"
#include "runner/term/out_buffer.h"
#include "runner/term/terminfo_lookup.h"

namespace runner {

struct TermEnv {
  terminfo::EnvLookup env;
  ByteSink sink;
  ConsoleHooks console;
};

std::unique_ptr<TermWriter> make_terminal_writer(const TermEnv& in);

}  // namespace runner
