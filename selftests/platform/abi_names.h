// What names of types and functions look like on this compiler's C++ ABI.
#pragma once

#include <string>

namespace platform_test {

// GCC and clang (MinGW's included) follow the Itanium C++ ABI, whose names
// the platform demangles. MSVC and clang-cl follow Microsoft's, for which it
// has no demangler: a name comes back as given, and the type of the
// exception being handled as "<unknown>".
inline constexpr bool names_demangled =
#ifdef _MSC_VER
    false;
#else
    true;
#endif

// The type name current_exception_type_name gives for a type whose
// demangled name is `demangled`.
inline std::string exception_type_name(const std::string& demangled) {
  return names_demangled ? demangled : "<unknown>";
}

// `name` with each "> >" that closes nested template argument lists written
// ">>": GCC's demangler writes the first, LLVM's the second.
inline std::string closing_brackets_joined(std::string name) {
  for (std::size_t at = name.find("> >"); at != std::string::npos; at = name.find("> >", at))
    name.erase(at + 1, 1);
  return name;
}

}  // namespace platform_test
