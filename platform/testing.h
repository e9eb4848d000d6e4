// Set-up calls that only tests of the platform layer need: they make file
// system objects or failures that standard C++ cannot. Not part of the platform
// interface, and linked only into test programs.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform::testing {

// Makes `link` a new directory junction (a mount point reparse point) that
// leads to the absolute directory `target`. Windows only; Wine 8 makes no
// junctions and answers not_supported (os error 50).
Status make_junction(const std::string& link, const std::string& target);

// From now on every read of a directory's entries in this process fails with
// an I/O error (EIO), while opening one still works. Linux only (a seccomp
// filter, which cannot be taken back: call it in a child made for it);
// elsewhere it answers an error and changes nothing.
Status fail_directory_reads();

}  // namespace platform::testing
