// Facts about the process and the machine: ids, processors, environment,
// arguments, clocks, processor time and the OS random source.
// One part of the platform interface; platform.h includes them all.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

std::uint32_t process_id();
// The processors this process may run on, 0 if unknown: on Linux those of
// its affinity (all online ones when it cannot be read); on Windows those of
// its affinity mask, or every active processor of every group for a process
// that spans groups (its mask then reads as empty). So a process started
// with a narrowed affinity counts the same on both.
unsigned logical_processors();
std::uint64_t current_thread_id();

// nullopt when unset. Otherwise on POSIX the raw bytes (callers check UTF-8
// themselves); on Windows the UTF-8 form of the UTF-16 value, and nullopt, as
// if unset, for a value that is not valid UTF-16 (an unpaired surrogate),
// which no UTF-8 form holds.
std::optional<std::string> get_env(const char* name);

// The process's arguments, read once at start-up by init_args (main's argc
// and argv go in; on Windows they are ignored and the UTF-16 command line is
// read instead, so no code page loses a character). args() then holds the
// program's name first. On POSIX each argument is argv's bytes as given; on
// Windows it is the UTF-8 form of the UTF-16 argument, where an unpaired
// surrogate is written as its own three-byte form (ED A0..BF 80..BF), which
// valid UTF-8 never holds, so the argument fails a UTF-8 check and the unit
// can still be shown. arg_units() says which of the two the arguments are.
enum class ArgUnits { bytes, utf16 };
void init_args(int argc, char** argv);
const std::vector<std::string>& args();
ArgUnits arg_units();

// A point of the wall clock since 1970-01-01 UTC. Seconds and nanoseconds
// together, so no 128-bit integer type is needed to hold the nanoseconds.
struct WallTime {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // 0..999,999,999
  // The nanoseconds since the epoch modulo 2^64 (their low 64 bits).
  std::uint64_t nanos_low64() const;
  // The nanoseconds since the epoch in decimal, every digit, no leading zero.
  std::string nanos_decimal() const;
};
// The wall clock now; an error when the clock stands before 1970.
Result<WallTime> wall_clock();
using MonoClock = std::chrono::steady_clock;
// The processor time the process has used so far: user and kernel time of
// all its threads, also those that have ended. Less moved by other load on
// the machine than the wall clock; for measuring, not for deadlines.
Result<std::chrono::nanoseconds> process_cpu_time();

// Fills `out` from the OS random source.
Status os_random(void* out, std::size_t len);

}  // namespace platform
