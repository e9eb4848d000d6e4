#include "runner/core/number.h"

#include <limits>
#include <string>

namespace runner {
namespace {

Error not_a_number(std::string reason) {
  return Error{platform::ErrorKind::invalid_data, "", "", 0, std::move(reason)};
}

}  // namespace

Result<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return not_a_number("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  // A lone "+" has no digits; that reads as a bad digit, not as empty.
  if (digits.empty()) return not_a_number("invalid digit found in string");
  for (char c : digits) {
    if (c < '0' || c > '9') return not_a_number("invalid digit found in string");
  }
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (max - d) / 10) return not_a_number("number too large to fit in target type");
    value = value * 10 + d;
  }
  return value;
}

}  // namespace runner
