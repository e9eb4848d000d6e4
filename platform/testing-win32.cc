// Directory junctions for the tests of tree removal.
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "platform/testing.h"
#include "platform/win32_internal.h"

namespace platform::testing {
Status make_junction(const std::string& link, const std::string& target) {
  const std::wstring wide_link = win32::to_wide(link);
  const std::wstring print = win32::to_wide(target);
  const std::wstring substitute = L"\\??\\" + print;
  if (!::CreateDirectoryW(wide_link.c_str(), nullptr)) return last_error("mkdir", link);
  HANDLE dir = ::CreateFileW(wide_link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return last_error("CreateFileW", link);
  // The mount point layout of REPARSE_DATA_BUFFER: tag, data length,
  // reserved; then the offsets and lengths of the two names (in bytes) and
  // the names themselves, each NUL-ended.
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(8 + 8 + names);
  auto put16 = [&](std::size_t at, std::size_t v) {
    const auto value = static_cast<std::uint16_t>(v);
    std::memcpy(buffer.data() + at, &value, 2);
  };
  const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, 8 + names);
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  BOOL ok = ::DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                              nullptr, 0, &returned, nullptr);
  Status status = ok ? Status::success() : Status(last_error("FSCTL_SET_REPARSE_POINT", link));
  ::CloseHandle(dir);
  if (!ok) ::RemoveDirectoryW(wide_link.c_str());
  return status;
}

Status fail_directory_reads() { return win32::os_error(ERROR_NOT_SUPPORTED, "fail_directory_reads"); }

}  // namespace platform::testing
