// Capability names of the compiled terminfo format, in the order in which
// the boolean, number and string sections store them.
#pragma once

#include <array>
#include <string_view>

namespace runner::terminfo {

extern const std::array<std::string_view, 44> boolean_names;
extern const std::array<std::string_view, 39> number_names;
extern const std::array<std::string_view, 414> string_names;

}  // namespace runner::terminfo
