// Demangling through the C++ ABI, which GCC and MinGW both provide; the same
// on every OS. Without it names stay as the compiler wrote them.
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define HOOKRUN_HAVE_CXXABI 1
#endif

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/backtrace.h"

namespace platform {

std::string demangle(const char* mangled) {
#ifdef HOOKRUN_HAVE_CXXABI
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(mangled);
#else
  return mangled;
#endif
}

std::string current_exception_type_name() {
#ifdef HOOKRUN_HAVE_CXXABI
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "<unknown>";
  return demangle(type->name());
#else
  return "<unknown>";
#endif
}

}  // namespace platform
