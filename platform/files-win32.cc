// Files and directories on Windows, through the wide API: paths past the
// classic MAX_PATH limit, reading and writing whole files, bounded reads,
// the log file writer, tree removal and the owner-only temporary directory.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/shared_internal.h"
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

// ---------------------------------------------------------------- tree removal

// Removing a directory tree without ever following a junction or symbolic
// link out of it, read-only entries included.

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
  const win32::Handle dir(::CreateFileW(
      path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!dir) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(dir.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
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
      const win32::FindHandle find(::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic,
                                                      &found, FindExSearchNameMatch, nullptr, 0));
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

Result<std::vector<std::string>> list_dir(const std::string& path) {
  WIN32_FIND_DATAW entry;
  win32::FindHandle find(::FindFirstFileExW(win32::file_path(join_path(path, "*")).c_str(),
                                            FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                            0));
  std::vector<std::string> names;
  if (!find) {
    DWORD code = ::GetLastError();
    // A drive's empty root has not even "." and "..".
    if (code == ERROR_FILE_NOT_FOUND) {
      Result<bool> there = exists(path);
      if (there.ok() && there.value()) return names;
    }
    return win32::os_error(code, "FindFirstFileExW", path);
  }
  do {
    std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    // A name that is not valid UTF-16 has no UTF-8 form; the listing would
    // not be whole without it.
    std::optional<std::string> utf8 = win32::to_utf8(name);
    if (!utf8)
      return Error{ErrorKind::invalid_data, "FindNextFileW", path, 0,
                   "an entry's name is not valid UTF-16: " + win32::to_utf8_lossy(name)};
    names.push_back(std::move(*utf8));
  } while (::FindNextFileW(find.get(), &entry));
  // The end of the listing is ERROR_NO_MORE_FILES; anything else cut it
  // short, and a part must not pass for the whole.
  const DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) return win32::os_error(code, "FindNextFileW", path);
  return names;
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

// Reading a file that must be a regular file of bounded size.
Result<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
  // A pipe or a device given by name could read without end: only what the
  // system calls a disk file, and no directory, is read. (Backup semantics
  // let a directory open, so that it is refused like any other non-file.)
  const win32::Handle h(::CreateFileW(win32::file_path(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return last_error("CreateFileW", path);
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return detail::not_a_regular_file(path);
  const unsigned long long size =
      (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) return detail::larger_than(path, max_bytes);

  // The file may grow while it is read.
  const std::size_t cap = detail::one_past(max_bytes);
  std::string bytes;
  bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(size) + 1, cap));
  if (Status read = win32::read_to_end(h.get(), bytes, "ReadFile", path, cap); !read)
    return std::move(read).error();
  if (bytes.size() > max_bytes) return detail::larger_than(path, max_bytes);
  return bytes;
}

// The log file writer on Windows.
Result<FileWriter> FileWriter::create(const std::string& path) {
  // Made first: nothing can throw once the file is open.
  auto file = std::make_unique<File>(path);
  win32::Handle h = open_file(win32::file_path(path), GENERIC_WRITE, CREATE_ALWAYS);
  if (!h) return last_error("CreateFileW", path);
  file->handle = reinterpret_cast<std::intptr_t>(h.release());
  return FileWriter(std::move(file));
}

FileWriter::File::~File() { win32::Handle closed(reinterpret_cast<HANDLE>(handle)); }

Status FileWriter::write(std::string_view bytes) {
  return win32::write_all(reinterpret_cast<HANDLE>(file_->handle), bytes, "WriteFile", file_->path);
}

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

// One attempt at a directory only its owner can use; the names and retries
// are shared.
namespace detail {

Status SystemTempDirSteps::make_dir(const std::string& path) {
  static OwnerOnly owner_only;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &owner_only.descriptor, FALSE};
  if (!::CreateDirectoryW(win32::file_path(path).c_str(), owner_only.ready ? &attributes : nullptr))
    return last_error("CreateDirectoryW", path);
  return Status::success();
}

}  // namespace detail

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
  const HANDLE h = opened.value().handle.get();
  // Only what the system calls a disk file, and no directory, is read.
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
  std::vector<std::string> names;
  do {
    std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (names.size() == max_entries) return detail::more_entries_than(path, max_entries);
    std::optional<std::string> utf8 = win32::to_utf8(name);
    if (!utf8)
      return Error{ErrorKind::invalid_data, "FindNextFileW", path, 0,
                   "an entry's name is not valid UTF-16: " + win32::to_utf8_lossy(name)};
    names.push_back(std::move(*utf8));
  } while (::FindNextFileW(find.get(), &entry));
  const DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) return win32::os_error(code, "FindNextFileW", path);
  return names;
}

}  // namespace platform
