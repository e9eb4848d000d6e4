/*
 * Turns an output format into a report that takes over the writer. A run's report gets its
 * settings from the options and arguments, a listing's gets fixed ones. JunitReport overrides none
 * of the discovery calls, so a junit listing goes to the pretty report.
 */
#include "runner/reports/factory.h"

#include "runner/reports/json.h"
#include "runner/reports/junit.h"
#include "runner/reports/pretty.h"
#include "runner/reports/terse.h"

namespace runner {

std::unique_ptr<Report> make_run_report(const RunOptions& opts, bool colour, bool multithreaded,
                                        std::unique_ptr<TermWriter> out) {
  switch (opts.format) {
    case OutputFormat::pretty:
      return std::make_unique<PrettyReport>(std::move(out), colour, opts.time_options,
                                            multithreaded, opts.show_output);
    case OutputFormat::terse:
      return std::make_unique<TerseReport>(std::move(out), colour, multithreaded, opts.show_output);
    // The json and junit reports take neither colour nor multithreaded, so those two arguments
    // have no effect on them.
    case OutputFormat::json: return make_json_report(std::move(out), opts.show_output);
    case OutputFormat::junit: return make_junit_report(std::move(out), opts.show_output);
  }
  // A format value that matches no case gives a null pointer.
  return nullptr;
}

std::unique_ptr<Report> make_list_report(OutputFormat format, std::unique_ptr<TermWriter> out) {
  // Listings never colour, never time and never run threads.
  switch (format) {
    case OutputFormat::pretty:
    case OutputFormat::junit:
      return std::make_unique<PrettyReport>(std::move(out), false, std::nullopt, false, false);
    case OutputFormat::terse:
      return std::make_unique<TerseReport>(std::move(out), false, false, false);
    case OutputFormat::json: return make_json_report(std::move(out), false);
  }
  return nullptr;
}

}  // namespace runner
