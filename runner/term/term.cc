#include "runner/term/term.h"

#include "runner/core/env.h"
#include "runner/term/terminfo_writer.h"
#include "runner/term/writer_choice.h"

namespace runner {

namespace {

// A console shows the entry's escapes as colours only while its escape
// processing is on; where that cannot be had, the console attribute colours.
std::unique_ptr<TermWriter> escapes_or_attribute(terminfo::Entry entry, const TermEnv& in) {
  const auto escapes =
      in.console.begin_escapes ? in.console.begin_escapes() : platform::ConsoleEscapes::no_console;
  switch (escapes) {
    case platform::ConsoleEscapes::no_console:
      return std::make_unique<TerminfoWriter>(std::move(entry), in.sink);
    case platform::ConsoleEscapes::on:
      return std::make_unique<TerminfoWriter>(std::move(entry), in.sink, in.console.end_escapes);
    case platform::ConsoleEscapes::refused: break;
  }
  return std::make_unique<ConsoleWriter>(in.console, in.sink);
}

}  // namespace

std::unique_ptr<TermWriter> make_terminal_writer(const TermEnv& in) {
  // A failed lookup is silent: the choice just moves on.
  if (auto term = read_setting(in.env, "TERM")) {
    if (auto entry = terminfo::load(*term, in.env))
      return escapes_or_attribute(std::move(entry).value(), in);
    if (in.env("MSYSCON") == "mintty.exe") return escapes_or_attribute(mintty_entry(), in);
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
