// What the reading and writing loops of each OS share with their callers;
// not part of the platform interface.
#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace platform {

namespace detail {

// A write that the OS accepted but that took no byte of a non-empty buffer.
inline Error failed_to_write_whole(const char* call, const std::string& path = {}) {
  return Error{ErrorKind::write_zero, call, path, 0, "failed to write whole buffer"};
}

// Appends `n` bytes to one output of a run, or as many as keep it within
// `max`: false when some were left out, so a run ended at its bound keeps
// exactly the bound's worth however the reads fell. The string's room grows
// as usual but never past `max`, so a bounded output never holds twice its
// bound.
inline bool append_within(std::string& sink, const char* data, std::size_t n, std::size_t max) {
  const std::size_t room = sink.size() < max ? max - sink.size() : 0;
  const std::size_t take = n < room ? n : room;
  const std::size_t needed = sink.size() + take;
  if (needed > sink.capacity()) {
    const std::size_t doubled = sink.capacity() > max / 2 ? max : sink.capacity() * 2;
    sink.reserve(doubled < needed ? needed : doubled);
  }
  sink.append(data, take);
  return take == n;
}

}  // namespace detail

}  // namespace platform
