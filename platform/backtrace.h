// Stack backtraces of the calling thread, and demangled C++ names.
// One part of the platform interface; platform.h includes them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One frame of the calling thread's stack: its return address, the module
// it lies in, the address's offset in it when the OS gives one, and its
// demangled function name (empty when unknown).
struct StackFrame {
  std::uintptr_t address = 0;
  std::string module;
  std::optional<std::uintptr_t> module_offset;
  std::string function;
};
// The calling thread's stack, innermost first, without the `skip` innermost
// frames (this call's own frame is never included). It ends at the latest
// with the frame where the thread started; no frame has address 0.
std::vector<StackFrame> capture_backtrace(std::size_t skip);
// The frame that a return address gives: an address outside every module
// (0 too) has no module, offset or function, only itself.
StackFrame frame_at(std::uintptr_t address);
// The readable form of a mangled C++ name (a function's symbol, or a
// std::type_info name): `mangled` itself when the compiler's ABI cannot
// demangle it or has no demangler. `mangled` must not be null.
std::string demangle(const char* mangled);
// The readable type name of the exception being handled on this thread, e.g.
// "std::runtime_error"; "<unknown>" when none is being handled or the
// compiler's ABI cannot tell. Call inside a catch block (or a terminate
// handler).
std::string current_exception_type_name();

}  // namespace platform
