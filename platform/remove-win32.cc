// Removing a directory tree without ever following a junction or symbolic
// link out of it, read-only entries included.
#include <windows.h>

#include <vector>

#include "platform/owned.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

// Read-only entries refuse deletion (error 5) until the attribute is gone.
void clear_read_only(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

// Removes one entry that is not a directory to descend into: a file, or a
// link of either kind (a directory link is removed as a directory, which
// removes the link and never its target).
void remove_leaf(const std::wstring& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) clear_read_only(path, attributes);
  const bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
  win32::retry_while_shared([&] {
    return (directory ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str())) != 0;
  });
}

void remove_entry(const std::wstring& path, DWORD attributes) noexcept;

// Empties the directory at `path`. It is held open without delete sharing
// while its entries go, so nobody can swap it (or, through the recursion,
// any directory above it in the tree) for a link that leads elsewhere; and
// the open handle itself is checked not to be a link.
void remove_contents(const std::wstring& path) noexcept {
  const win32::Handle dir(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!dir) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(dir.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return;
  try {
    struct Entry {
      std::wstring path;
      DWORD attributes;
    };
    std::vector<Entry> entries;
    {
      WIN32_FIND_DATAW found;
      const win32::FindHandle find(::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                                      FindExSearchNameMatch, nullptr, 0));
      if (find) {
        do {
          std::wstring_view name = found.cFileName;
          if (name == L"." || name == L"..") continue;
          entries.push_back({path + L"\\" + std::wstring(name), found.dwFileAttributes});
        } while (::FindNextFileW(find.get(), &found));
      }
    }
    for (const Entry& entry : entries) remove_entry(entry.path, entry.attributes);
  } catch (...) {
    // Out of memory for a name: give up on this level, as with any error.
  }
}

void remove_entry(const std::wstring& path, DWORD attributes) noexcept {
  bool real_directory =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (real_directory) remove_contents(path);
  remove_leaf(path, attributes);
}

}  // namespace

void detail::remove_tree(const std::string& path) noexcept {
  try {
    std::wstring wide = win32::to_wide(path);
    // Trailing separators would make the root look like a plain directory
    // even when it is a link.
    while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
    // Every entry's path is the root's with names appended: in the long form
    // from the start, a deep entry works whatever its length.
    wide = win32::extended_path(std::move(wide));
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // A link given as the root is removed itself, never its target.
    remove_entry(wide, attributes);
  } catch (...) {
  }
}

}  // namespace platform
