// Stack backtraces on POSIX, through glibc's backtrace().
#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

#include "platform/platform.h"

namespace platform {
namespace {

std::string demangle(const std::string& mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : mangled;
}

// backtrace_symbols gives "module(function+0xoff) [0xaddr]", and "[0xaddr]"
// alone for an address outside every module.
void split_symbol(const char* text, StackFrame& frame) {
  std::string s = text;
  if (s.starts_with('[')) return;
  auto open = s.find('(');
  if (open == std::string::npos) {
    frame.module = s.substr(0, s.find(' '));
    return;
  }
  frame.module = s.substr(0, open);
  auto close = s.find(')', open);
  std::string inner = s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  auto plus = inner.find('+');
  std::string name = inner.substr(0, plus);
  if (!name.empty()) {
    frame.function = demangle(name);
  } else if (plus != std::string::npos) {
    // "(+0x1234)": no symbol, but the offset in the module.
    frame.module_offset = std::strtoull(inner.c_str() + plus + 1, nullptr, 16);
  }
}

}  // namespace

StackFrame frame_at(std::uintptr_t address) {
  StackFrame frame;
  frame.address = address;
  if (address == 0) return frame;
  void* one[] = {reinterpret_cast<void*>(address)};
  std::unique_ptr<char*, void (*)(void*)> symbol(::backtrace_symbols(one, 1), std::free);
  if (symbol) split_symbol(symbol.get()[0], frame);
  return frame;
}

std::vector<StackFrame> capture_backtrace(std::size_t skip) {
  constexpr int max_frames = 128;
  void* addresses[max_frames];
  int n = ::backtrace(addresses, max_frames);
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(addresses, n), std::free);
  // The caller's frame is the one that returns where this call returns to:
  // found by its address, because a tool that wraps backtrace() (a
  // sanitizer's interceptor) puts frames of its own in front of ours.
  void* const caller = __builtin_return_address(0);
  int first = 1;
  for (int i = 0; i < n; ++i) {
    if (addresses[i] == caller) {
      first = i;
      break;
    }
  }
  std::vector<StackFrame> frames;
  for (int i = first + static_cast<int>(skip); i < n && addresses[i]; ++i) {
    StackFrame frame;
    frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    if (symbols) split_symbol(symbols.get()[i], frame);
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace platform
