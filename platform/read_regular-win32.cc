// Reading a file that must be a regular file of bounded size.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/win32_internal.h"
#include "platform/shared_internal.h"

namespace platform {

Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
  // A pipe or a device given by name could read without end: only what the
  // system calls a disk file, and no directory, is read. (Backup semantics
  // let a directory open, so that it is refused like any other non-file.)
  const win32::Handle h(::CreateFileW(win32::file_path(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return last_error("open", path);
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return detail::not_a_regular_file(path);
  const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) return detail::larger_than(path, max_bytes);

  // The file may grow while it is read: reading stops one byte past the
  // limit, which is enough to know it is too large.
  const std::size_t cap = max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
  std::string bytes;
  bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(size) + 1, cap));
  if (Status read = win32::read_to_end(h.get(), bytes, "read", path, cap); !read) return std::move(read).error();
  if (bytes.size() > max_bytes) return detail::larger_than(path, max_bytes);
  return bytes;
}

}  // namespace platform
