// How a child ended, in words: its exit code, and for a code in the range of
// NTSTATUS errors (an exception that ended the process, or a program that
// chose such a code) its hexadecimal form and the common ones' names.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/process.h"

namespace platform {
namespace {

struct StatusName {
  std::uint32_t code;
  const char* name;
};
constexpr StatusName status_names[] = {
    {0xC0000005, "access violation"},
    {0xC0000006, "in-page error"},
    {0xC0000008, "invalid handle"},
    {0xC0000017, "out of memory"},
    {0xC000001D, "illegal instruction"},
    {0xC0000025, "noncontinuable exception"},
    {0xC0000026, "invalid exception disposition"},
    {0xC000008C, "array bounds exceeded"},
    {0xC000008D, "floating-point denormal operand"},
    {0xC000008E, "floating-point division by zero"},
    {0xC000008F, "floating-point inexact result"},
    {0xC0000090, "floating-point invalid operation"},
    {0xC0000091, "floating-point overflow"},
    {0xC0000092, "floating-point stack check"},
    {0xC0000093, "floating-point underflow"},
    {0xC0000094, "integer division by zero"},
    {0xC0000095, "integer overflow"},
    {0xC0000096, "privileged instruction"},
    {0xC00000FD, "stack overflow"},
    {0xC0000135, "DLL not found"},
    {0xC0000138, "ordinal not found"},
    {0xC0000139, "entry point not found"},
    {0xC000013A, "Ctrl-C exit"},
    {0xC0000142, "DLL initialization failed"},
    {0xC0000374, "heap corruption"},
    {0xC0000409, "stack buffer overrun"},
    {0xC0000417, "invalid parameter to a C runtime function"},
};

}  // namespace

std::string describe_end(const ChildOutput& ended) {
  if (!ended.code) return "no exit code";
  const auto code = static_cast<std::uint32_t>(*ended.code);
  if (code < 0xC0000000) return "exit code " + std::to_string(*ended.code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  std::string text = std::string("exit code ") + hex;
  for (const StatusName& s : status_names) {
    if (s.code == code) return text + " (" + s.name + ")";
  }
  return text;
}

}  // namespace platform
