// Durations as the reports write them in seconds.
#pragma once

#include <string>

#include "runner/core/outcome.h"

namespace runner {

// Seconds with a fixed number of decimals, e.g. 1.234 for three; at most
// 50 decimals.
std::string fixed_seconds(Duration d, int decimals);

// The shortest decimal text that reads back as the same double, never with
// an exponent and without a fractional part when the value is whole.
std::string shortest_decimal(double value);
// A duration in seconds, in the form above.
std::string format_seconds(Duration d);

}  // namespace runner
