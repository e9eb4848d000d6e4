// Compiled terminfo entries: any bytes must be read or refused without a
// fault, and an entry that is read must drive the colour writer safely.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runner/term/terminfo_entry.h"
#include "runner/term/terminfo_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entry = runner::terminfo::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entry) return 0;
  runner::TerminfoWriter writer(std::move(entry).value(),
                                [](std::string_view) { return platform::Status{}; });
  for (std::uint8_t c = 0; c < 16; ++c) (void)writer.fg(c);
  (void)writer.reset();
  (void)writer.flush();
  return 0;
}
