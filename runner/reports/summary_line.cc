/*
 * Writes the closing verdict, counts and run time of a test run as flushed pieces, stopping at the
 * first write that fails.
 */
#include "runner/reports/summary_line.h"

#include <string>

#include "runner/reports/seconds.h"
#include "runner/reports/write_piece.h"

namespace runner {

Status write_summary_line(TermWriter& out, bool colour, const RunStats& stats) {
  if (Status s = write_piece(out, "\ntest result: "); !s) return s;
  // Only the failed count decides the verdict, so a run in which no test ran still says ok.
  Status s = stats.failed == 0 ? write_coloured(out, colour, colour::green, "ok")
                               : write_coloured(out, colour, colour::red, "FAILED");
  if (!s) return s;
  // Two decimals are kept, so 1234 ms reads "finished in 1.23s".
  std::string rest = ". " + std::to_string(stats.passed) + " passed; " +
                     std::to_string(stats.failed) + " failed; " + std::to_string(stats.ignored) +
                     " ignored; " + std::to_string(stats.measured) + " measured; " +
                     std::to_string(stats.filtered_out) + " filtered out" + "; finished in " +
                     fixed_seconds(stats.exec_time, 2) + "s\n\n";
  return write_piece(out, rest);
}

}  // namespace runner
