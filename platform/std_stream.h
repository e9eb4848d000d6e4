// The two standard output streams, named alike where a child's outputs
// (process.h) and this process's own (console.h) are meant.
// Part of the platform interface; process.h and console.h include it.
#pragma once

namespace platform {

enum class StdStream { out, err };

}  // namespace platform
