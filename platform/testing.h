// Set-up calls that only tests of the platform layer need: they make file
// system objects that standard C++ cannot. Not part of the platform
// interface, and linked only into test programs.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform::testing {

// Makes `link` a new directory junction (a mount point reparse point) that
// leads to the absolute directory `target`. Windows only; Wine 8 makes no
// junctions and answers not_supported (os error 50).
Status make_junction(const std::string& link, const std::string& target);

}  // namespace platform::testing
