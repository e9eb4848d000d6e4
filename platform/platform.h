// The one door to the operating system. Everything above these headers is
// portable C++; each OS provides its implementation files (*-posix.cc,
// *-win32.cc), chosen by CMake, beside a few files every OS shares. The
// interface has one header per concern, all included here for callers that
// want the whole of it; no OS type appears in any of them.
#pragma once

#include "platform/backtrace.h"
#include "platform/console.h"
#include "platform/early_end.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/system.h"
#include "platform/threads.h"
