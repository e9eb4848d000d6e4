#include "runner/term/term.h"

#include "runner/core/env.h"
#include "runner/term/terminfo_writer.h"
#include "runner/term/writer_choice.h"

namespace runner {

std::unique_ptr<TermWriter> make_terminal_writer(const TermEnv& in) {
  // A failed lookup is silent: the choice just moves on.
  if (auto term = read_setting(in.env, "TERM")) {
    if (auto entry = terminfo::load(*term, in.env))
      return std::make_unique<TerminfoWriter>(std::move(entry).value(), in.sink);
    if (in.env("MSYSCON") == "mintty.exe")
      return std::make_unique<TerminfoWriter>(mintty_entry(), in.sink);
  }
  return std::make_unique<ConsoleWriter>(in.console, in.sink);
}

std::unique_ptr<TermWriter> make_terminal_writer() {
  return make_terminal_writer(TermEnv{process_env(), stdout_sink(), process_console()});
}

bool colour_enabled(ColorConfig colour, bool nocapture) {
  switch (colour) {
    case ColorConfig::always: return true;
    case ColorConfig::never: return false;
    case ColorConfig::auto_color: break;
  }
  return !nocapture && platform::stdout_is_terminal();
}

}  // namespace runner
