// Files and directories on Windows, through the wide API.
#include <windows.h>

#include <vector>

#include "platform/win32_internal.h"

namespace platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Opens for reading or writing, briefly retrying while another program (a
// virus scanner, an indexer) holds the file.
win32::Handle open_file(const std::wstring& path, DWORD access, DWORD disposition) {
  win32::Handle file;
  win32::retry_while_shared([&] {
    file.reset(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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

}  // namespace

namespace win32 {

bool close_handle(void* handle, HandleKind kind) noexcept {
  return kind == HandleKind::find ? ::FindClose(handle) != 0 : ::CloseHandle(handle) != 0;
}

bool retry_while_shared(const std::function<bool()>& attempt) {
  for (int tries = 0;; ++tries) {
    if (attempt()) return true;
    DWORD code = ::GetLastError();
    if (tries == 4 || (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION)) return false;
    ::Sleep(10 * (tries + 1));
    ::SetLastError(code);
  }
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
  if (!::CreateDirectoryW(win32::file_path(path).c_str(), nullptr)) return last_error("mkdir", path);
  return Status::success();
}

Status create_dir_all(const std::string& path) {
  if (path.empty()) return win32::os_error(ERROR_PATH_NOT_FOUND, "mkdir", path);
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
          return win32::os_error(code, "mkdir", prefix);
      }
    }
    if (sep == std::string::npos) break;
    pos = sep + 1;
  }
  return Status::success();
}

Status write_file(const std::string& path, std::string_view bytes) {
  win32::Handle file = open_file(win32::file_path(path), GENERIC_WRITE, CREATE_ALWAYS);
  if (!file) return last_error("open", path);
  Status written = win32::write_all(file.get(), bytes, "write", path);
  if (!file.close() && written.ok()) return last_error("close", path);
  return written;
}

Result<std::string> read_file(const std::string& path) {
  win32::Handle file = open_file(win32::file_path(path), GENERIC_READ, OPEN_EXISTING);
  if (!file) return last_error("open", path);
  std::string bytes;
  if (Status read = win32::read_to_end(file.get(), bytes, "read", path); !read) return std::move(read).error();
  return bytes;
}

Result<std::vector<std::string>> list_dir(const std::string& path) {
  WIN32_FIND_DATAW entry;
  win32::FindHandle find(::FindFirstFileExW(win32::file_path(join_path(path, "*")).c_str(), FindExInfoBasic,
                                            &entry, FindExSearchNameMatch, nullptr, 0));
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
    // A name that is not valid UTF-16 cannot be given back as UTF-8.
    if (auto utf8 = win32::to_utf8(name)) names.push_back(std::move(*utf8));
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
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h) return true;
  // Only these say that nothing is there; a name the system refuses, a link
  // it cannot resolve, a denied access or a device that is not ready say
  // that we could not look.
  const DWORD code = ::GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE) return false;
  return win32::os_error(code, "CreateFileW", path);
}

Result<std::string> current_dir() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return last_error("GetCurrentDirectoryW");
    if (n < buf.size()) {
      buf.resize(n);
      return win32::to_utf8_lossy(buf);
    }
    buf.resize(n);  // n is the size needed, terminator included
  }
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
  std::wstring buf(MAX_PATH + 1, L'\0');
  while (true) {
    DWORD n = query.fn(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return last_error(query.name);
    if (n < buf.size()) {
      buf.resize(n);
      // With a character replaced it would name another folder.
      if (auto utf8 = win32::to_utf8(buf)) return std::move(*utf8);
      return Error{ErrorKind::invalid_data, query.name, {}, 0, "the path is not valid Unicode"};
    }
    buf.resize(n);  // n is the size needed, terminator included
  }
}

}  // namespace platform
