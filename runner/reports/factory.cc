#include "runner/reports/factory.h"

namespace runner {

std::unique_ptr<Report> make_run_report(const RunOptions&, bool, bool, std::unique_ptr<TermWriter>) {
  return nullptr;  // filled in as the report formats land
}

std::unique_ptr<Report> make_list_report(OutputFormat, std::unique_ptr<TermWriter>) {
  return nullptr;
}

}  // namespace runner
