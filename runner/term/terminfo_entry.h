// A terminfo entry as read from a compiled file: names and capabilities by
// capability name. Absent and cancelled capabilities are not stored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace runner::terminfo {

struct Entry {
  std::vector<std::string> names;               // the '|'-separated names, primary first
  std::set<std::string, std::less<>> booleans;  // the ones that are true
  std::map<std::string, std::int32_t, std::less<>> numbers;
  std::map<std::string, std::string, std::less<>> strings;

  std::optional<std::int32_t> number(std::string_view name) const;
  const std::string* string(std::string_view name) const;
};

// Reads a compiled entry (legacy 16-bit or 32-bit number format, with or
// without the extended section). A malformed standard part is an
// invalid_data error; bytes after a sound standard part that are not a
// well-formed extended section are left out, and the entry stands without
// them. Nothing outside `bytes` is ever read.
platform::Result<Entry> parse(std::string_view bytes);

}  // namespace runner::terminfo
