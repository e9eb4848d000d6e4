// The error vocabulary of the runner: the platform's, by the runner's names.
#pragma once

#include "platform/result.h"

namespace runner {

using platform::Error;
using platform::Result;
using platform::Status;

}  // namespace runner
