// Reading a file that must be a regular file of bounded size.
#include <windows.h>

#include <algorithm>

#include "platform/win32_internal.h"
#include "platform/shared_internal.h"

namespace platform {

Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
  // A pipe or a device given by name could read without end: only what the
  // system calls a disk file, and no directory, is read. (Backup semantics
  // let a directory open, so that it is refused like any other non-file.)
  HANDLE h = ::CreateFileW(win32::file_path(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error("open", path);
  struct Closer {
    HANDLE h;
    ~Closer() { ::CloseHandle(h); }
  } closer{h};
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return detail::not_a_regular_file(path);
  const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) return detail::larger_than(path, max_bytes);

  // The file may grow while it is read: reading stops one byte past the
  // limit, which is enough to know it is too large.
  const std::size_t cap = max_bytes + 1;
  std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(size) + 1, cap), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() == cap) break;
      bytes.resize(std::min(cap, bytes.size() * 2));
    }
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 20));
    if (!::ReadFile(h, bytes.data() + filled, want, &n, nullptr)) return last_error("read", path);
    if (n == 0) break;
    filled += n;
  }
  if (filled > max_bytes) return detail::larger_than(path, max_bytes);
  bytes.resize(filled);
  return bytes;
}

}  // namespace platform
