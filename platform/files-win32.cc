// Files and directories on Windows, through the wide API: paths past the
// classic MAX_PATH limit, reading and writing whole files, bounded reads,
// the log file writer, tree removal and the owner-only temporary directory.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/early_end_internal.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Opens for reading or writing, briefly retrying while another program (a
// virus scanner, an indexer) holds the file.
win32::Handle open_file(const std::wstring& path, DWORD access, DWORD disposition) {
  win32::Handle file;
  win32::retry_while_shared([&] {
    file.reset(::CreateFileW(path.c_str(), access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
  });
  return file;
}

// The length of the root of an absolute path: "C:\" (3), or "\\server\share\"
// for a UNC path; 0 for anything else.
std::size_t root_length(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && is_separator(path[2])) return 3;
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    std::size_t server_end = path.find_first_of("\\/", 2);
    if (server_end == std::string_view::npos) return path.size();
    std::size_t share_end = path.find_first_of("\\/", server_end + 1);
    return share_end == std::string_view::npos ? path.size() : share_end + 1;
  }
  return 0;
}

// ---------------------------------------------------------------- long paths

// Paths past the classic MAX_PATH limit. Without the system's long-path
// setting (off by default) a file call refuses such a path unless it comes in
// the \\?\ form, which the system takes verbatim: full, '\' only, no "." or
// "..". So a long path is made full first.

// CreateDirectoryW keeps room for an 8.3 name below MAX_PATH; a shorter path
// works in every call.
constexpr std::size_t classic_limit = MAX_PATH - 12;

bool has_device_prefix(std::wstring_view path) {
  return path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\") ||
         path.starts_with(L"\\??\\");
}

// GetFullPathNameW takes a long path without the prefix and resolves "." and
// ".." and '/' as the classic form would; nullopt when it fails.
std::optional<std::wstring> full_path(const std::wstring& path) {
  return win32::sized_text(
      [&](wchar_t* buffer, DWORD size) {
        return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr);
      },
      path.size() + 16);
}

// ---------------------------------------------------------------- temporary directories

// A protected DACL with one entry: full access for the process's user,
// inherited by everything created inside. Built once; empty when the user
// cannot be read, and the directory then gets the default access.
struct OwnerOnly {
  std::vector<unsigned char> acl;
  SECURITY_DESCRIPTOR descriptor{};
  bool ready = false;

  OwnerOnly() {
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened)) return;
    const win32::Handle token(opened);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
      return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
    auto* list = reinterpret_cast<ACL*>(acl.data());
    ready = ::InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) &&
            ::AddAccessAllowedAceEx(list, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                    FILE_ALL_ACCESS, sid) &&
            ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            ::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) &&
            ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
};

// Creates one folder only its owner can use; false with the last error set.
bool make_owner_only_dir(const std::wstring& path) {
  static OwnerOnly owner_only;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &owner_only.descriptor, FALSE};
  return ::CreateDirectoryW(path.c_str(), owner_only.ready ? &attributes : nullptr) != 0;
}

// Read-only entries refuse deletion (error 5) until the attribute is gone.
void clear_read_only(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

}  // namespace

namespace win32 {

bool retry_while_shared(const std::function<bool()>& attempt) {
  for (int tries = 0;; ++tries) {
    if (attempt()) return true;
    DWORD code = ::GetLastError();
    if (tries == 4 || (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION))
      return false;
    ::Sleep(10 * (tries + 1));
    ::SetLastError(code);
  }
}

std::wstring extended_path(std::wstring path) {
  if (path.empty() || has_device_prefix(path)) return path;
  // A path that cannot be made full stays as it is; the file call then
  // gives the error.
  std::optional<std::wstring> full = full_path(path);
  if (!full) return path;
  if (has_device_prefix(*full)) return *std::move(full);
  if (full->starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);  // \\server\share
  return L"\\\\?\\" + *full;
}

std::wstring file_path(std::string_view utf8) {
  std::wstring wide = to_wide(utf8);
  if (wide.size() < classic_limit) return wide;
  return extended_path(std::move(wide));
}

}  // namespace win32

char path_separator() { return '\\'; }

std::string join_path(std::string_view base, std::string_view component) {
  std::string joined(base);
  if (!joined.empty() && !is_separator(joined.back())) joined += '\\';
  joined += component;
  return joined;
}

bool is_absolute(std::string_view path) { return root_length(path) != 0; }

Status create_dir(const std::string& path) {
  if (!::CreateDirectoryW(win32::file_path(path).c_str(), nullptr))
    return last_error("CreateDirectoryW", path);
  return Status::success();
}

Status detail::make_dir_and_parents(const std::string& path) {
  if (path.empty()) return win32::os_error(ERROR_PATH_NOT_FOUND, "CreateDirectoryW", path);
  // Walk the prefixes ending before each separator past the root, then the
  // whole path; an existing directory is fine, an existing file is not.
  std::size_t pos = root_length(path);
  while (true) {
    std::size_t sep = path.find_first_of("\\/", pos);
    std::string prefix = sep == std::string::npos ? path : path.substr(0, sep);
    if (!prefix.empty() && !is_separator(prefix.back())) {
      std::wstring wide = win32::file_path(prefix);
      if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
        DWORD code = ::GetLastError();
        DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (code != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
            !(attributes & FILE_ATTRIBUTE_DIRECTORY))
          return win32::os_error(code, "CreateDirectoryW", prefix);
      }
    }
    if (sep == std::string::npos) break;
    pos = sep + 1;
  }
  return Status::success();
}

Status write_file(const std::string& path, std::string_view bytes) {
  win32::Handle file = open_file(win32::file_path(path), GENERIC_WRITE, CREATE_ALWAYS);
  if (!file) return last_error("CreateFileW", path);
  Status written = win32::write_all(file.get(), bytes, "WriteFile", path);
  if (!file.close() && written.ok()) return last_error("CloseHandle", path);
  return written;
}

Result<std::string> read_file(const std::string& path) {
  win32::Handle file = open_file(win32::file_path(path), GENERIC_READ, OPEN_EXISTING);
  if (!file) return last_error("CreateFileW", path);
  std::string bytes;
  if (Status read = win32::read_to_end(file.get(), bytes, "ReadFile", path); !read)
    return std::move(read).error();
  return bytes;
}

namespace {

// The names of a listing whose first entry FindFirstFileExW gave in
// `entry`, without "." and "..", at most `max_entries` of them (more is an
// error, naming `path`).
Result<std::vector<std::string>> names_found(HANDLE find, WIN32_FIND_DATAW& entry,
                                             const std::string& path, std::size_t max_entries) {
  std::vector<std::string> names;
  do {
    std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (names.size() == max_entries) return detail::more_entries_than(path, max_entries);
    // A name that is not valid UTF-16 has no UTF-8 form; the listing would
    // not be whole without it.
    std::optional<std::string> utf8 = win32::to_utf8(name);
    if (!utf8)
      return Error{ErrorKind::invalid_data, "FindNextFileW", path, 0,
                   "an entry's name is not valid UTF-16: " + win32::to_utf8_lossy(name)};
    names.push_back(std::move(*utf8));
  } while (::FindNextFileW(find, &entry));
  // The end of the listing is ERROR_NO_MORE_FILES; anything else cut it
  // short, and a part must not pass for the whole.
  const DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) return win32::os_error(code, "FindNextFileW", path);
  return names;
}

}  // namespace

Result<std::vector<std::string>> list_dir(const std::string& path) {
  WIN32_FIND_DATAW entry;
  win32::FindHandle find(::FindFirstFileExW(win32::file_path(join_path(path, "*")).c_str(),
                                            FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                            0));
  if (!find) {
    DWORD code = ::GetLastError();
    // A drive's empty root has not even "." and "..".
    if (code == ERROR_FILE_NOT_FOUND) {
      Result<bool> there = exists(path);
      if (there.ok() && there.value()) return std::vector<std::string>{};
    }
    return win32::os_error(code, "FindFirstFileExW", path);
  }
  return names_found(find.get(), entry, path, SIZE_MAX);
}

Result<bool> exists(const std::string& path) {
  // Opening with no access follows links, as a lookup should, and works on
  // directories with backup semantics.
  const win32::Handle h(::CreateFileW(win32::file_path(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h) return true;
  // Only these say that nothing is there; a name the system refuses, a link
  // it cannot resolve, a denied access or a device that is not ready say
  // that we could not look.
  const DWORD code = ::GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE)
    return false;
  return win32::os_error(code, "CreateFileW", path);
}

Result<std::string> current_dir() {
  std::optional<std::wstring> dir = win32::sized_text(
      [](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); }, MAX_PATH);
  if (!dir) return last_error("GetCurrentDirectoryW");
  return win32::to_utf8_lossy(*dir);
}

Result<std::string> temp_dir() {
  // GetTempPath2W (newer systems) gives SYSTEM processes a private directory;
  // older systems and Wine only have GetTempPathW.
  using TempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);
  struct Query {
    TempPathFn fn;
    const char* name;
  };
  static const Query query = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC fn = kernel ? ::GetProcAddress(kernel, "GetTempPath2W") : nullptr;
    if (!fn) return Query{&::GetTempPathW, "GetTempPathW"};
    return Query{reinterpret_cast<TempPathFn>(reinterpret_cast<void (*)()>(fn)), "GetTempPath2W"};
  }();
  // A path too long for the buffer is answered with the size it needs; a
  // variable too long for the system (Wine: past MAX_PATH) fails the call.
  std::optional<std::wstring> path = win32::sized_text(
      [](wchar_t* buffer, DWORD size) { return query.fn(size, buffer); }, MAX_PATH + 1);
  if (!path) return last_error(query.name);
  // With a character replaced it would name another folder.
  if (auto utf8 = win32::to_utf8(*path)) return std::move(*utf8);
  return Error{ErrorKind::invalid_data, query.name, {}, 0, "the path is not valid Unicode"};
}

std::string path_for_library(const std::string& path) {
  std::wstring wide = win32::to_wide(path);
  if (wide.size() < classic_limit) return path;
  return win32::to_utf8_lossy(win32::extended_path(std::move(wide)));
}

namespace {

// Reads the file open as `h` (named `path` in errors) if it is what the
// system calls a disk file, no directory, of at most `max_bytes` bytes: a
// pipe or a device could read without end.
Result<std::string> read_open_regular_file(HANDLE h, const std::string& path,
                                           std::size_t max_bytes) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return detail::not_a_regular_file(path);
  const unsigned long long size =
      (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) return detail::larger_than(path, max_bytes);

  // The file may grow while it is read.
  const std::size_t cap = detail::one_past(max_bytes);
  std::string bytes;
  bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(size) + 1, cap));
  if (Status read = win32::read_to_end(h, bytes, "ReadFile", path, cap); !read)
    return std::move(read).error();
  if (bytes.size() > max_bytes) return detail::larger_than(path, max_bytes);
  return bytes;
}

}  // namespace

// Reading a file that must be a regular file of bounded size.
Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
  // Backup semantics let a directory open, so that it is refused like any
  // other non-file.
  const win32::Handle h(::CreateFileW(win32::file_path(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return last_error("CreateFileW", path);
  return read_open_regular_file(h.get(), path, max_bytes);
}

// The log file writer on Windows.
Result<FileWriter> FileWriter::create(const std::string& path) {
  // Made first: nothing can throw once the file is open.
  auto file = std::make_unique<File>(path);
  win32::Handle h = open_file(win32::file_path(path), GENERIC_WRITE, CREATE_ALWAYS);
  if (!h) return last_error("CreateFileW", path);
  file->handle.reset(reinterpret_cast<std::intptr_t>(h.release()));
  return FileWriter(std::move(file));
}

bool detail::OsFileTraits::close(Value handle) noexcept {
  return win32::close_handle(reinterpret_cast<HANDLE>(handle), win32::HandleKind::kernel);
}

Status FileWriter::write(std::string_view bytes) {
  return win32::write_all(reinterpret_cast<HANDLE>(file_->handle.get()), bytes, "WriteFile",
                          file_->path);
}

// One attempt at a directory only its owner can use; the names and retries
// are shared.
namespace detail {

Status SystemTempDirSteps::make_dir(const std::string& path) {
  if (!make_owner_only_dir(win32::file_path(path))) return last_error("CreateDirectoryW", path);
  return Status::success();
}

}  // namespace detail

// ---------------------------------------------------------------- tree walks

// Removing a tree, copying one, and the folders written without links.
// Iterative, the path on the heap. Win32 has no calls relative to a folder's
// handle, so each entry goes by its full path, in the long form from the
// start (a deep entry works whatever its length); each folder on the way
// down is held open without delete sharing, so nobody can swap it, or one
// above it, for a link that leads elsewhere. A reparse point (a junction, a
// volume mount point, a symbolic link) is never entered: the point itself
// is removed, never what it leads to.
namespace detail {
namespace {

bool is_real_dir(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Opens the folder at `path` to walk it: never through a reparse point,
// and checked to be a real folder once open. With `share_delete` others may
// still remove or move it.
win32::Handle open_walked_dir(const std::wstring& path, bool share_delete,
                              BY_HANDLE_FILE_INFORMATION* info = nullptr) {
  win32::Handle dir(::CreateFileW(
      path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0), nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!dir) return dir;
  BY_HANDLE_FILE_INFORMATION got;
  if (!::GetFileInformationByHandle(dir.get(), &got)) return {};
  if (!is_real_dir(got.dwFileAttributes)) {
    ::SetLastError(ERROR_DIRECTORY);
    return {};
  }
  if (info) *info = got;
  return dir;
}

// Removes one entry that is not a folder to go into: a file, or a reparse
// point of either kind (removed as a folder or a file, which removes the
// point and never its target). Read-only entries refuse deletion until the
// attribute is gone.
bool remove_leaf(const std::wstring& path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) clear_read_only(path, attributes);
  const bool directory = attributes & FILE_ATTRIBUTE_DIRECTORY;
  return win32::retry_while_shared([&] {
    return (directory ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str())) != 0;
  });
}

// Calls `each(name, attributes)` for each entry of the folder at `path`;
// false, the last error set, when the listing failed or was cut short.
template <class Each>
bool for_each_entry(const std::wstring& path, Each each) {
  WIN32_FIND_DATAW found;
  const win32::FindHandle find(::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                                  FindExSearchNameMatch, nullptr, 0));
  if (!find) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    each(std::wstring(name), found.dwFileAttributes);
  } while (::FindNextFileW(find.get(), &found));
  return ::GetLastError() == ERROR_NO_MORE_FILES;
}

// The root made long and without trailing separators, which would make a
// link given as the root look like a plain folder.
std::wstring walk_root(const std::string& path) {
  std::wstring wide = win32::to_wide(path);
  while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  return win32::extended_path(std::move(wide));
}

// A path below the root as errors show it.
std::string relative(const std::wstring& path, std::size_t root_size) {
  if (path.size() <= root_size) return ".";
  return shown_path(win32::to_utf8_lossy(std::wstring_view(path).substr(root_size + 1)));
}

// ntdll's relative open: Win32 has none. Looked up once (every Windows has
// it; null only if ntdll.dll were not there).
struct RelativeOpen {
  using OpenFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG,
                                  ULONG);
  using ToErrorFn = ULONG(NTAPI*)(NTSTATUS);
  OpenFn open = nullptr;
  ToErrorFn to_error = nullptr;

  static const RelativeOpen& get() {
    static const RelativeOpen calls = [] {
      RelativeOpen found;
      HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
      if (!ntdll) return found;
      auto pick = [&](const char* name) {
        return reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, name));
      };
      found.open = reinterpret_cast<OpenFn>(pick("NtOpenFile"));
      found.to_error = reinterpret_cast<ToErrorFn>(pick("RtlNtStatusToDosError"));
      if (!found.to_error) found.open = nullptr;
      return found;
    }();
    return calls;
  }
};

// The options of NtOpenFile that winternl.h may not give.
constexpr ULONG open_directory = 0x00000001;      // FILE_DIRECTORY_FILE
constexpr ULONG open_synchronous = 0x00000020;    // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG open_for_backup = 0x00004000;     // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG open_reparse_point = 0x00200000;  // FILE_OPEN_REPARSE_POINT

// Opens the entry `name` of the folder `dir` itself, never what a reparse
// point leads to; the last error set when it fails.
win32::Handle open_relative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG share,
                            ULONG options) {
  const RelativeOpen& calls = RelativeOpen::get();
  UNICODE_STRING unicode{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                         static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                         const_cast<wchar_t*>(name.c_str())};
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = dir;
  attributes.ObjectName = &unicode;
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status =
      calls.open(&opened, access | SYNCHRONIZE, &attributes, &io, share,
                 options | open_synchronous | open_for_backup | open_reparse_point);
  if (status < 0) {
    ::SetLastError(calls.to_error(status));
    return {};
  }
  return win32::Handle(opened);
}

// Marks the open entry for deletion (it goes as its last handle closes),
// clearing a read-only attribute first where it refuses.
bool delete_open(HANDLE entry, DWORD attributes) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (::SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition))
    return true;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  const DWORD code = ::GetLastError();
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) | FILE_ATTRIBUTE_NORMAL;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) basic.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_NORMAL};
  if (!::SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic)) {
    ::SetLastError(code);
    return false;
  }
  return ::SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Calls `each(name, attributes)` for each entry of the folder open as `dir`
// (read through the handle, FileFullDirectoryInfo); false, the last error
// set, when the listing failed.
template <class Each>
bool for_each_entry_of(HANDLE dir, Each each) {
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  while (true) {
    if (!::GetFileInformationByHandleEx(dir, kind, buffer.data(),
                                        static_cast<DWORD>(buffer.size())))
      return ::GetLastError() == ERROR_NO_MORE_FILES;
    kind = FileFullDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + at);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") each(std::wstring(name), entry->FileAttributes);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

// Removal through handles: each folder on the way down is held open without
// delete sharing (nobody can swap it for a link), and each entry is opened
// relative to it by its one name, so no call depends on the depth. Under
// Wine a call by full path costs time with each level (1,000 levels took
// 35 s, a cost that grows with the cube of the depth); through handles it
// stays the same at any depth.
class Removal {
 public:
  Status run(const std::string& root_path) {
    const std::wstring root = walk_root(root_path);
    const DWORD attributes = ::GetFileAttributesW(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Status::success();
      return win32::os_error(code, "GetFileAttributesW", ".");
    }
    if (!is_real_dir(attributes)) {
      // A link given as the root is removed itself, never its target.
      if (!remove_leaf(root, attributes)) return last_error("DeleteFileW", ".");
      return Status::success();
    }
    {
      win32::Handle dir(::CreateFileW(
          root.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      BY_HANDLE_FILE_INFORMATION info;
      if (!dir || !::GetFileInformationByHandle(dir.get(), &info)) {
        fail("CreateFileW", {});
      } else if (is_real_dir(info.dwFileAttributes)) {
        walk(std::move(dir));
      }
    }
    clear_read_only(root, attributes);
    if (!win32::retry_while_shared([&] { return ::RemoveDirectoryW(root.c_str()) != 0; }))
      fail("RemoveDirectoryW", {});
    if (first_) return *std::move(first_);
    return Status::success();
  }

 private:
  struct Down {
    std::wstring name;  // in the folder above; empty for the root
    win32::Handle dir;
    DWORD attributes = 0;
    std::vector<std::wstring> subdirs;  // still to visit
  };

  // The path of `name` in the current folder, relative to the root.
  std::string at(std::wstring_view name) const {
    std::wstring path;
    for (std::size_t i = 1; i < levels_.size(); ++i) {
      path += levels_[i].name;
      path += L'\\';
    }
    path += name;
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    if (path.empty()) return ".";
    return shown_path(win32::to_utf8_lossy(path));
  }
  void fail(const char* call, std::wstring_view name) {
    if (!first_) first_ = win32::os_error(::GetLastError(), call, at(name));
  }

  // Removes what is not a folder in the current folder, and notes the
  // folders to go down into.
  void take_entries() {
    Down& top = levels_.back();
    const bool whole = for_each_entry_of(top.dir.get(), [&](std::wstring name, DWORD attributes) {
      if (is_real_dir(attributes)) {
        top.subdirs.push_back(std::move(name));
        return;
      }
      win32::Handle entry;
      const bool opened = win32::retry_while_shared([&] {
        entry = open_relative(top.dir.get(), name,
                              DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
        return static_cast<bool>(entry);
      });
      if (!opened) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) fail("NtOpenFile", name);
      } else if (!delete_open(entry.get(), attributes)) {
        fail(attributes & FILE_ATTRIBUTE_DIRECTORY ? "RemoveDirectoryW" : "DeleteFileW", name);
      }
    });
    if (!whole) fail("GetFileInformationByHandleEx", {});
  }

  void walk(win32::Handle root) {
    levels_.push_back({{}, std::move(root), 0, {}});
    take_entries();
    while (!levels_.empty()) {
      Down& top = levels_.back();
      if (top.subdirs.empty()) {
        Down done = std::move(top);
        levels_.pop_back();
        if (levels_.empty()) return;  // the root goes by its path
        if (!delete_open(done.dir.get(), done.attributes)) fail("RemoveDirectoryW", done.name);
        continue;  // closed here: it goes now
      }
      std::wstring name = std::move(top.subdirs.back());
      top.subdirs.pop_back();
      win32::Handle child;
      const bool opened = win32::retry_while_shared([&] {
        child = open_relative(top.dir.get(), name,
                              FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                  FILE_WRITE_ATTRIBUTES | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, open_directory);
        return static_cast<bool>(child);
      });
      if (!opened) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) fail("NtOpenFile", name);
        continue;
      }
      // The attributes alone: asking for more makes Wine work out the
      // entry's full name, which costs time with each level.
      FILE_ATTRIBUTE_TAG_INFO info;
      if (!::GetFileInformationByHandleEx(child.get(), FileAttributeTagInfo, &info, sizeof info)) {
        fail("GetFileInformationByHandleEx", name);
        continue;
      }
      if (!is_real_dir(info.FileAttributes)) {
        // Made a reparse point meanwhile: the point goes, not what it leads to.
        if (!delete_open(child.get(), info.FileAttributes)) fail("RemoveDirectoryW", name);
        continue;
      }
      levels_.push_back({std::move(name), std::move(child), info.FileAttributes, {}});
      take_entries();
    }
  }

  std::vector<Down> levels_;
  std::optional<Error> first_;
};

// Whether `path` leads to the folder that `info` describes, not to a link.
bool is_same_folder(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& info) {
  const win32::Handle now(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION got;
  return now && ::GetFileInformationByHandle(now.get(), &got) &&
         is_real_dir(got.dwFileAttributes) &&
         got.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
         got.nFileIndexHigh == info.nFileIndexHigh && got.nFileIndexLow == info.nFileIndexLow;
}

bool is_one_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Error not_one_name(const std::string& path) {
  return Error{ErrorKind::invalid_data, "CreateFileW", path, 0, "not a single name"};
}

Error moved_error(const std::string& path) {
  return Error{ErrorKind::other, "CreateFileW", path, 0, "the folder is no longer the one made"};
}

// Creates the file at `path` exclusively, never through a link.
win32::Handle create_new_file(const std::wstring& path) {
  return win32::Handle(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
}

}  // namespace

Status remove_tree(const std::string& path) {
  try {
    if (!RelativeOpen::get().open)
      return Error{ErrorKind::other, "GetProcAddress", "NtOpenFile", 0, "not in ntdll.dll"};
    return Removal().run(path);
  } catch (...) {
    return Error{ErrorKind::other, "remove", ".", 0, "out of memory"};
  }
}

}  // namespace detail

// No handle is held: one without delete sharing would keep the folder from
// being removed (an early end, remove_dir_all) for as long as it is held.
struct OwnedDir::Held {
  std::wstring wide;  // long form
  std::string path;
  BY_HANDLE_FILE_INFORMATION info{};

  // The path of `name` in it, once the folder's path is checked to lead to
  // this very folder; empty when it does not.
  std::optional<std::wstring> entry(std::string_view name) const {
    if (!detail::is_same_folder(wide, info)) return std::nullopt;
    return wide + L"\\" + win32::to_wide(name);
  }
};

OwnedDir::OwnedDir(std::unique_ptr<Held> held) : held_(std::move(held)) {}
OwnedDir::OwnedDir(OwnedDir&& other) noexcept = default;
OwnedDir& OwnedDir::operator=(OwnedDir&& other) noexcept = default;
OwnedDir::~OwnedDir() = default;
const std::string& OwnedDir::path() const { return held_->path; }

namespace {

// Makes the folder at `wide` (`path` for errors) exclusively and notes
// which folder it is, never through a reparse point.
Result<std::unique_ptr<OwnedDir::Held>> make_and_open(const std::wstring& wide,
                                                      const std::string& path) {
  if (!make_owner_only_dir(wide)) return last_error("CreateDirectoryW", path);
  auto held = std::make_unique<OwnedDir::Held>();
  if (!detail::open_walked_dir(wide, true, &held->info)) return detail::moved_error(path);
  held->wide = wide;
  held->path = path;
  return held;
}

}  // namespace

Result<OwnedDir> OwnedDir::create(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\/");
  if (!detail::is_one_name(sep == std::string::npos ? path : path.substr(sep + 1)))
    return detail::not_one_name(path);
  detail::Making making;
  if (!making.allowed()) return detail::ending_error("CreateDirectoryW", path);
  auto made = make_and_open(detail::walk_root(path), path);
  if (!made) return std::move(made).error();
  try {
    detail::track_temp_dir(path);
  } catch (...) {
    (void)detail::remove_tree(path);
    throw;
  }
  return OwnedDir(std::move(made).value());
}

Result<OwnedDir> OwnedDir::create_dir(std::string_view name) const {
  const std::string path = join_path(held_->path, name);
  if (!detail::is_one_name(name)) return detail::not_one_name(path);
  std::optional<std::wstring> wide = held_->entry(name);
  if (!wide) return detail::moved_error(held_->path);
  auto made = make_and_open(*wide, path);
  if (!made) return std::move(made).error();
  return OwnedDir(std::move(made).value());
}

Status OwnedDir::write_new_file(std::string_view name, std::string_view bytes,
                                bool /*executable: no such bit here*/) const {
  const std::string path = join_path(held_->path, name);
  if (!detail::is_one_name(name)) return detail::not_one_name(path);
  std::optional<std::wstring> wide = held_->entry(name);
  if (!wide) return detail::moved_error(held_->path);
  win32::Handle file = detail::create_new_file(*wide);
  if (!file) return last_error("CreateFileW", path);
  Status written = win32::write_all(file.get(), bytes, "WriteFile", path);
  if (!file.close() && written.ok()) return last_error("CloseHandle", path);
  return written;
}

namespace detail {
namespace {

// Copying a tree with the same walk: the source's folders and the copy's,
// each held open on the way down.
class Copy {
 public:
  explicit Copy(CopyBounds bounds) : bounds_(bounds) {}

  // Copies what the folder `src` holds into `dst`, just made, empty.
  Status run(std::wstring src, std::wstring dst) {
    Status copied = walk(std::move(src), std::move(dst));
    levels_.clear();  // closed, so that a removal can take them
    return copied;
  }
  CopyReport report_;

 private:
  Status walk(std::wstring src, std::wstring dst) {
    src_ = std::move(src);
    dst_ = std::move(dst);
    src_root_ = src_.size();
    if (Status entered = take(); !entered) return entered;
    while (!levels_.empty() && report_.stopped.empty()) {
      Down& top = levels_.back();
      if (top.subdirs.empty()) {
        src_.resize(top.src_size);
        dst_.resize(top.dst_size);
        levels_.pop_back();
        continue;
      }
      const std::wstring name = std::move(top.subdirs.back());
      top.subdirs.pop_back();
      src_.resize(top.src_size);
      dst_.resize(top.dst_size);
      src_ += L'\\';
      src_ += name;
      dst_ += L'\\';
      dst_ += name;
      if (!make_owner_only_dir(dst_)) return last_error("CreateDirectoryW", here());
      if (Status entered = take(); !entered) return entered;
    }
    return Status::success();
  }

  struct Down {
    std::size_t src_size, dst_size;
    win32::Handle src, dst;
    std::vector<std::wstring> subdirs;
  };

  std::string here() const { return relative(src_, src_root_); }
  void left(std::string why) { report_.not_copied.push_back({here(), std::move(why)}); }
  bool count() {
    if (++report_.entries <= bounds_.max_entries) return true;
    report_.stopped = detail::more_than(bounds_.max_entries, "entries");
    return false;
  }

  // Opens the folders at src_ and dst_ and copies what is not a folder.
  Status take() {
    win32::Handle src = open_walked_dir(src_, true);
    if (!src) {
      if (levels_.empty()) return last_error("CreateFileW", win32::to_utf8_lossy(src_));
      left("could not be read: " + win32::os_error(::GetLastError(), "").message);
      return Status::success();
    }
    win32::Handle dst = open_walked_dir(dst_, false);
    if (!dst) return last_error("CreateFileW", here());
    levels_.push_back({src_.size(), dst_.size(), std::move(src), std::move(dst), {}});
    std::optional<Error> failed;
    const std::size_t src_size = src_.size(), dst_size = dst_.size();
    const bool whole = for_each_entry(src_, [&](std::wstring name, DWORD attributes) {
      if (failed || !report_.stopped.empty() || !count()) return;
      if (is_real_dir(attributes)) {
        levels_.back().subdirs.push_back(std::move(name));
        return;
      }
      src_ += L'\\';
      src_ += name;
      dst_ += L'\\';
      dst_ += name;
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        left("a link");
      } else if (Status copied = copy_file(); !copied) {
        failed = std::move(copied).error();
      }
      src_.resize(src_size);
      dst_.resize(dst_size);
    });
    if (failed) return *std::move(failed);
    if (!whole) left("its listing could not be read whole");
    return Status::success();
  }

  Status copy_file() {
    // Only what the system calls a disk file, never through a reparse point.
    const win32::Handle in(::CreateFileW(
        src_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!in) {
      left("could not be read: " + win32::os_error(::GetLastError(), "").message);
      return Status::success();
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(in.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(in.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      left("not a regular file");
      return Status::success();
    }
    win32::Handle out = create_new_file(dst_);
    if (!out) return last_error("CreateFileW", here());
    const std::uint64_t room = bounds_.max_bytes - report_.bytes;
    const std::size_t cap = room >= SIZE_MAX - 1 ? SIZE_MAX : static_cast<std::size_t>(room) + 1;
    std::optional<Error> write_failed;
    Status read = win32::read_pieces(
        in.get(), cap,
        [&](std::string_view piece) {
          report_.bytes += piece.size();
          if (report_.bytes > bounds_.max_bytes) return false;
          Status written = win32::write_all(out.get(), piece, "WriteFile", here());
          if (written.ok()) return true;
          write_failed = std::move(written).error();
          return false;
        },
        "ReadFile", here());
    if (write_failed) return *std::move(write_failed);
    if (report_.bytes > bounds_.max_bytes) {
      report_.stopped = detail::more_than(bounds_.max_bytes, "bytes");
      return Status::success();
    }
    if (!read) {
      out.reset();
      ::DeleteFileW(dst_.c_str());
      left("could not be read: " + read.error().message);
      return Status::success();
    }
    if (!out.close()) return last_error("CloseHandle", here());
    return Status::success();
  }

  CopyBounds bounds_;
  std::wstring src_, dst_;
  std::size_t src_root_ = 0;
  std::vector<Down> levels_;
};

}  // namespace
}  // namespace detail

Result<CopyReport> copy_tree(const std::string& source, const OwnedDir& into, std::string_view name,
                             CopyBounds bounds) {
  const std::string path = join_path(into.path(), name);
  if (!detail::is_one_name(name)) return detail::not_one_name(path);
  const std::wstring src = detail::walk_root(source);
  const DWORD attributes = ::GetFileAttributesW(src.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error("GetFileAttributesW", source);
  std::optional<std::wstring> dst = into.held().entry(name);
  if (!dst) return detail::moved_error(into.path());
  if (!make_owner_only_dir(*dst)) return last_error("CreateDirectoryW", path);
  detail::Copy copy(bounds);
  Status copied = [&]() -> Status {
    try {
      return copy.run(src, *dst);
    } catch (...) {
      (void)detail::remove_tree(path);
      throw;
    }
  }();
  if (!copied) {
    Error failed = std::move(copied).error();
    failed.path = join_path(path, failed.path);
    (void)detail::remove_tree(path);
    return failed;
  }
  if (!copy.report_.stopped.empty()) (void)detail::remove_tree(path);
  return std::move(copy.report_);
}

}  // namespace platform

// ---------------------------------------------------------------- below a root
// Looking at what lies below a root, never out of it: an entry is opened
// (links followed, as the system does) and held without delete sharing, so
// it cannot be renamed or swapped while held; where the system says it lies
// must be below where it says the root lies.
namespace platform {
namespace {

// Where an open handle's file lies, as the system resolved its path: the
// volume's serial number and the path from the volume's root (the
// handle's FileNameInfo), which Wine gives at any length (its final path,
// GetFinalPathNameByHandleW, fails past MAX_PATH with ERROR_MORE_DATA).
// No '\' at the end, but for the volume's root itself.
struct Where {
  DWORD volume = 0;
  std::wstring name;
};

std::optional<Where> where_is(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  // Room for the longest path there is.
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  auto* name = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!::GetFileInformationByHandleEx(h, FileNameInfo, name, static_cast<DWORD>(buffer.size())))
    return std::nullopt;
  Where where{info.dwVolumeSerialNumber,
              std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t))};
  while (where.name.size() > 1 && where.name.back() == L'\\') where.name.pop_back();
  return where;
}

// Names compare as the file system compares them: without case.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether `path` is `root` or lies below it.
bool lies_below(const Where& path, const Where& root) {
  const std::wstring_view name = path.name;
  if (path.volume != root.volume || name.size() < root.name.size() ||
      !same_name(name.substr(0, root.name.size()), root.name))
    return false;
  return name.size() == root.name.size() || root.name.back() == L'\\' ||
         name[root.name.size()] == L'\\';
}

struct Opened {
  win32::Handle handle;
  Where where;
  // The full path of the entry as the system resolved it, in the long form:
  // the root's final path with the entry's path below it.
  std::wstring full;
};

// `relative` below `root`, opened with `access` and `flags` (backup
// semantics added, so that a directory opens too); refused when it does not
// lie below root.
Result<Opened> open_beneath(const std::string& root, const std::string& relative, DWORD access,
                            DWORD flags) {
  const std::string path = join_path(root, relative);
  const std::wstring wide_root = win32::file_path(root);
  const win32::Handle base(
      ::CreateFileW(wide_root.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!base) return last_error("CreateFileW", root);
  const std::optional<Where> base_where = where_is(base.get());
  if (!base_where) return last_error("GetFileInformationByHandleEx", root);
  const std::wstring wide = win32::file_path(path);
  win32::Handle h;
  win32::retry_while_shared([&] {
    h.reset(::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
    return static_cast<bool>(h);
  });
  if (!h) return last_error("CreateFileW", path);
  std::optional<Where> found = where_is(h.get());
  if (!found) return last_error("GetFileInformationByHandleEx", path);
  if (!lies_below(*found, *base_where)) return detail::leads_out_of(path, root);
  // The root's own final path where the system gives it, else the root as
  // named, in the long form.
  std::optional<std::wstring> full = win32::sized_text(
      [&](wchar_t* buffer, DWORD size) {
        return ::GetFinalPathNameByHandleW(base.get(), buffer, size,
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      },
      MAX_PATH);
  std::wstring base_full = full ? *std::move(full) : win32::extended_path(wide_root);
  while (base_full.size() > 1 && base_full.back() == L'\\') base_full.pop_back();
  std::wstring below = found->name.substr(base_where->name.size());
  if (!below.empty() && below.front() != L'\\') below.insert(below.begin(), L'\\');
  return Opened{std::move(h), std::move(*found), base_full + below};
}

}  // namespace

Result<std::string> read_regular_file_beneath(const std::string& root, const std::string& relative,
                                              std::size_t max_bytes) {
  const std::string path = join_path(root, relative);
  Result<Opened> opened = open_beneath(root, relative, GENERIC_READ, 0);
  if (!opened) return std::move(opened).error();
  return read_open_regular_file(opened.value().handle.get(), path, max_bytes);
}

Result<std::string> resolve_beneath(const std::string& root, const std::string& relative,
                                    FinalLink final_link) {
  const std::string path = join_path(root, relative);
  const bool refuse = final_link == FinalLink::refuse;
  Result<Opened> opened =
      open_beneath(root, relative, 0, refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  if (!opened) return std::move(opened).error();
  if (refuse) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(opened.value().handle.get(), &info))
      return last_error("GetFileInformationByHandle", path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return detail::is_a_link(path);
    // Wine shows a Unix link as the entry it leads to, which has a final
    // name of its own: the link's name must be the entry's.
    const std::size_t cut = relative.find_last_of("\\/");
    const std::string parent = cut == std::string::npos ? "." : relative.substr(0, cut);
    const std::wstring name =
        win32::to_wide(cut == std::string::npos ? relative : relative.substr(cut + 1));
    Result<Opened> dir = open_beneath(root, parent, 0, 0);
    if (!dir) return std::move(dir).error();
    const std::wstring& in_dir = dir.value().where.name;
    if (!same_name(opened.value().where.name,
                   in_dir + (in_dir.ends_with(L'\\') ? L"" : L"\\") + name))
      return detail::is_a_link(path);
  }
  if (auto utf8 = win32::to_utf8(opened.value().full)) return std::move(*utf8);
  return Error{ErrorKind::invalid_data, "GetFinalPathNameByHandleW", path, 0,
               "the path is not valid Unicode"};
}

Result<std::vector<std::string>> list_dir_beneath(const std::string& root,
                                                  const std::string& relative,
                                                  std::size_t max_entries) {
  const std::string path = join_path(root, relative);
  Result<Opened> opened = open_beneath(root, relative, FILE_LIST_DIRECTORY, 0);
  if (!opened) return std::move(opened).error();
  // Listed by the final path that was checked, while the handle holds it.
  WIN32_FIND_DATAW entry;
  win32::FindHandle find(::FindFirstFileExW((opened.value().full + L"\\*").c_str(), FindExInfoBasic,
                                            &entry, FindExSearchNameMatch, nullptr, 0));
  if (!find) return last_error("FindFirstFileExW", path);
  return names_found(find.get(), entry, path, max_entries);
}

}  // namespace platform
