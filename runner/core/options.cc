/*
 * Picks the threshold pair for a test kind; the returned reference lives only as long as the
 * TimeOptions.
 */
#include "runner/core/options.h"

namespace runner {

const TimeThreshold& TimeOptions::threshold(TestKind kind) const {
  switch (kind) {
    case TestKind::unit: return unit;
    case TestKind::integration: return integration;
    case TestKind::documentation: return documentation;
    case TestKind::unknown: break;
  }
  return unknown;
}

}  // namespace runner
