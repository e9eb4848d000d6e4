/*
 * Sends text to the terminal writer and flushes it, optionally in colour, returning the first
 * error met.
 */
#include "runner/reports/write_piece.h"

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
  // The reset comes before the flush, so it goes out together with the coloured text.
  if (Status s = out.reset(); !s) return s;
  return out.flush();
}

}  // namespace runner
