// Helpers shared by the Windows files of the platform layer; not part of the
// platform interface. UTF-8 <-> UTF-16 conversion happens only here, at the
// boundary to the wide (W) system calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::win32 {

// UTF-8 to UTF-16. Every invalid UTF-8 sequence becomes U+FFFD, as the
// lossy decoder does.
std::wstring to_wide(std::string_view utf8);
// UTF-16 to UTF-8; nullopt when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view wide);
// UTF-16 to UTF-8 with every unpaired surrogate replaced by U+FFFD.
std::string to_utf8_lossy(std::wstring_view wide);

// An Error for a GetLastError() value, with the system's text
// (FormatMessageW, without its trailing line break).
Error os_error(unsigned long code, std::string call, std::string path = {});

}  // namespace platform::win32
