// Directory junctions for the tests of tree removal, a child left running,
// and the process and job state the process tests read back.
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32_internal.h"

namespace platform::testing {
// Makes links, child processes and deep trees for tests through Win32 calls and reads process and
// job state back; requests without a Windows counterpart answer an error, a fixed value or do
// nothing. A junction takes two steps: an empty directory, then a reparse buffer laid out by hand
// and set on it. The process starters hand CreateProcessW a wide path and a writable command line
// and own both returned handles so that they get closed; only run_bare waits. Under Wine, link
// making and tree removal can run Unix tools through start_detached and then poll the file system
// for the result.
Status make_junction(const std::string& link, const std::string& target) {
  const std::wstring wide_link = win32::to_wide(link);
  const std::wstring print = win32::to_wide(target);
  const std::wstring substitute = L"\\??\\" + print;
  if (!::CreateDirectoryW(wide_link.c_str(), nullptr)) return last_error("CreateDirectoryW", link);
  // CreateFileW opens a directory only with the backup flag. The reparse flag opens the directory
  // itself rather than what it leads to.
  win32::Handle dir(::CreateFileW(wide_link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!dir) return last_error("CreateFileW", link);
  // The mount point layout of REPARSE_DATA_BUFFER: tag, data length,
  // reserved; then the offsets and lengths of the two names (in bytes) and
  // the names themselves, each NUL-ended.
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  // 8 bytes of header, 8 for the four name fields, then the names. For the target C:\t the names
  // have 8 and 4 characters, so with their NULs they take (9 + 5) * 2 = 28 bytes and the buffer
  // 44.
  std::vector<unsigned char> buffer(8 + 8 + names);
  auto put16 = [&](std::size_t at, std::size_t v) {
    const auto value = static_cast<std::uint16_t>(v);
    std::memcpy(buffer.data() + at, &value, 2);
  };
  const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // The data length leaves out the 8 header bytes: 36 in the example. The reserved field at 6
  // keeps the zero the vector starts with.
  put16(4, 8 + names);
  put16(8, 0);
  // Lengths exclude the NUL while the second offset steps over it: in the example the substitute
  // name has offset 0 and length 16, the print name offset 18 and length 8.
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  BOOL ok = ::DeviceIoControl(dir.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                              static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  // The error is captured before closing the handle and removing the directory, as either may
  // overwrite the last error.
  Status status = ok ? Status::success() : Status(last_error("FSCTL_SET_REPARSE_POINT", link));
  // The handle was opened without sharing, so it must be closed before the directory can be
  // removed. A failed call thus leaves no plain directory at `link`.
  dir.reset();
  if (!ok) ::RemoveDirectoryW(wide_link.c_str());
  return status;
}

Status start_detached(const std::string& program, const std::vector<std::string>& args) {
  const std::wstring wide = win32::to_wide(program);
  // CreateProcessW may write into the command line, so it gets a buffer of its own instead of a
  // constant string.
  std::wstring line = win32::command_line(wide, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The three standard handles reach the child only together with the TRUE for handle inheritance
  // below, which also passes on each other inheritable handle of this process.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(wide.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info))
    return last_error("CreateProcessW", program);
  // Owned only to be closed: the child runs on, never waited for.
  const win32::Handle process(info.hProcess), thread(info.hThread);
  return Status::success();
}

Status start_left(const std::string& program, const std::vector<std::string>& args, Leaving how,
                  std::uint64_t) {
  // Refused before anything is started, so no child is left by a request that cannot be met.
  if (how == Leaving::join_group)
    return Error{ErrorKind::other, "start_left", program, ERROR_NOT_SUPPORTED,
                 "Windows has no process groups to join"};
  const std::wstring wide = win32::to_wide(program);
  std::wstring line = win32::command_line(wide, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Says that an environment block is in wide characters, as `no_environment` is. With a null
  // block the child gets this process's environment.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  // A detached process does not inherit this process's console; the new group keeps a Ctrl+C meant
  // for this one from reaching it.
  if (how == Leaving::new_session) flags |= DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  if (how == Leaving::new_group) flags |= CREATE_NEW_PROCESS_GROUP;
  // A wide environment block ends with an empty string, so two NULs make an empty one.
  wchar_t no_environment[] = {L'\0', L'\0'};
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(wide.c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                        how == Leaving::no_environment ? no_environment : nullptr, nullptr,
                        &startup, &info))
    return last_error("CreateProcessW", program);
  const win32::Handle process(info.hProcess), thread(info.hThread);
  return Status::success();
}

Result<int> run_bare(const std::string& program, const std::vector<std::string>& args) {
  const std::wstring wide = win32::to_wide(program);
  std::wstring line = win32::command_line(wide, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(wide.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
    return last_error("CreateProcessW", program);
  const win32::Handle process(info.hProcess), thread(info.hThread);
  // The exit code is final only after the process has ended, hence the unlimited wait before it is
  // read.
  if (::WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED)
    return last_error("WaitForSingleObject", program);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return last_error("GetExitCodeProcess", program);
  // Exit codes are unsigned 32-bit values, so large ones turn negative: 0xC0000005, an access
  // violation, comes back as -1073741819.
  return static_cast<int>(code);
}

std::uint64_t process_group() { return 0; }

Result<std::uint64_t> parent_of(std::uint64_t) {
  return Error{ErrorKind::other, "parent_of", {}, ERROR_NOT_SUPPORTED, "not made on Windows"};
}

Result<std::uint64_t> process_group_of(std::uint64_t) {
  return Error{ErrorKind::other,
               "process_group_of",
               {},
               ERROR_NOT_SUPPORTED,
               "Windows has no process groups"};
}

void stop_self() {}

void ignore_terminate() {}

Status end_parent() {
  return Error{ErrorKind::other, "end_parent", {}, ERROR_NOT_SUPPORTED, "not made on Windows"};
}

Result<bool> process_running(std::uint64_t pid) {
  // SYNCHRONIZE is the one right the wait below needs. A process that exists but refuses it ends
  // in an error, not in false.
  const win32::Handle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  if (!process) {
    // The one answer for an id that names no process.
    if (::GetLastError() == ERROR_INVALID_PARAMETER) return false;
    return last_error("OpenProcess", std::to_string(pid));
  }
  // A process handle is signalled once the process has ended, so a wait of zero time that runs out
  // means it still runs. The exit code could not tell: a process may end with 259, the value that
  // also stands for still active.
  const DWORD waited = ::WaitForSingleObject(process.get(), 0);
  if (waited == WAIT_FAILED) return last_error("WaitForSingleObject", std::to_string(pid));
  return waited == WAIT_TIMEOUT;
}

std::uint32_t error_mode() { return ::GetErrorMode(); }

Result<std::uint32_t> own_job_limit_flags() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // A null job handle asks about the job of the calling process; the query fails when it is in
  // none.
  if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, nullptr))
    return last_error("QueryInformationJobObject");
  return static_cast<std::uint32_t>(limits.BasicLimitInformation.LimitFlags);
}

Status write_nothing_to_stdout() {
  DWORD written = 0;
  if (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "", 0, &written, nullptr))
    return last_error("WriteFile");
  return Status::success();
}

bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and that of Windows does not, so its presence is the test.
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
Status fail_directory_reads() {
  return win32::os_error(ERROR_NOT_SUPPORTED, "fail_directory_reads");
}

Result<std::size_t> make_deep_tree(const std::string& root, std::size_t levels) {
  std::wstring path = win32::extended_path(win32::to_wide(root));
  std::size_t made = 0;
  for (; made < levels; ++made) {
    path += L"\\d";
    if (!::CreateDirectoryW(path.c_str(), nullptr)) break;
  }
  // Nothing runs between the failed call and this line, so the last error is still its own. A
  // refusal after 200 folders gives 200, and `levels` 0 gives 0 without an error.
  if (made == 0 && levels > 0) return last_error("CreateDirectoryW", root);
  return made;
}

namespace {
Error not_here(const char* call, const std::string& path = {}) {
  return win32::os_error(ERROR_NOT_SUPPORTED, call, path);
}
}  // namespace

Status make_fifo(const std::string& path) { return not_here("mkfifo", path); }
Status make_socket(const std::string& path) { return not_here("bind", path); }
Status set_immutable(const std::string& path, bool) { return not_here("FS_IOC_SETFLAGS", path); }
Status limit_open_files(std::uint64_t) { return not_here("setrlimit"); }
Status drop_root() { return not_here("setuid"); }

namespace {

// Wine's Unix name of a Windows path (wine_get_unix_file_name); nullopt
// outside Wine or when it has none.
std::optional<std::string> unix_name(const std::string& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  FARPROC fn = kernel ? ::GetProcAddress(kernel, "wine_get_unix_file_name") : nullptr;
  if (!fn) return std::nullopt;
  // The function is declared to return a buffer from the process heap, and its CDECL convention
  // has to match the cast.
  char* name =
      reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(fn))(win32::to_wide(path).c_str());
  if (!name) return std::nullopt;
  // Copied first, because the caller has to free Wine's buffer and `name` is invalid after that.
  std::string unix(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return unix;
}

}  // namespace

Status make_symlink(const std::string& link, const std::string& target) {
  const bool absolute = platform::is_absolute(target);
  // A relative target counts from the link's folder, not from the current one: for the link a\b\l
  // the target ..\c is looked up from a\b\. Without a separator in `link`, npos + 1 wraps to 0 and
  // the folder part is empty.
  const std::string seen_from =
      absolute ? target : platform::join_path(link.substr(0, link.find_last_of("\\/") + 1), target);
  const DWORD attributes = ::GetFileAttributesW(win32::to_wide(seen_from).c_str());
  // Windows fixes at creation whether a link is for a file or a directory. A target that does not
  // exist yet gives a file link.
  const DWORD kind =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
          ? SYMBOLIC_LINK_FLAG_DIRECTORY
          : 0;
  std::wstring wide_target = win32::to_wide(target);
  // Windows stores the target text as given and does not take '/' for a separator when it follows
  // the link.
  for (wchar_t& c : wide_target) {
    if (c == L'/') c = L'\\';
  }
  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: a link without the
  // privilege, in developer mode.
  if (::CreateSymbolicLinkW(win32::to_wide(link).c_str(), wide_target.c_str(), kind | 0x2) &&
      ::GetFileAttributesW(win32::to_wide(link).c_str()) != INVALID_FILE_ATTRIBUTES)
    return Status::success();
  // Kept at once, since the Wine checks below may overwrite the last error and two later returns
  // report it.
  const DWORD code = ::GetLastError();
  if (!under_wine()) return win32::os_error(code, "CreateSymbolicLinkW", link);
  const std::optional<std::string> unix_link = unix_name(link);
  // Only an absolute target has a Unix name to ask for. A relative one stays as written apart from
  // its separators: ..\c becomes ../c.
  std::optional<std::string> unix_target = absolute ? unix_name(target) : target;
  if (!unix_link || !unix_target) return win32::os_error(code, "CreateSymbolicLinkW", link);
  if (!absolute) {
    for (char& c : *unix_target) {
      if (c == '\\') c = '/';
    }
  }
  // Wine starts a Unix program but gives no handle to wait on: the link is
  // looked for until it is there, for a bounded time.
  (void)start_detached("Z:\\bin\\ln", {"-s", *unix_target, *unix_link});
  // 500 tries of 10 ms make the 5 seconds. The result of the start is ignored because a failed
  // start shows here too, as a link that never appears.
  for (int tries = 0; tries < 500; ++tries) {
    if (::GetFileAttributesW(win32::to_wide(link).c_str()) != INVALID_FILE_ATTRIBUTES)
      return Status::success();
    ::Sleep(10);
  }
  return Error{ErrorKind::other, "ln", link, 0, "no link made in 5 seconds"};
}

void remove_tree_with_links(const std::string& path) {
  const std::optional<std::string> unix_path = under_wine() ? unix_name(path) : std::nullopt;
  if (unix_path && start_detached("Z:\\bin\\rm", {"-rf", *unix_path}).ok()) {
    // Waits until the root of the tree is gone, so that remove_dir_all does not meet Unix links
    // that rm is still about to delete. After about 5 seconds it goes on regardless.
    for (int tries = 0; tries < 500; ++tries) {
      if (::GetFileAttributesW(win32::to_wide(path).c_str()) == INVALID_FILE_ATTRIBUTES) break;
      ::Sleep(10);
    }
  }
  // Outside Wine this is the whole removal. Under Wine it runs after rm, and also when there is no
  // Unix name or rm could not be started.
  remove_dir_all(path);
}

Result<std::uint64_t> children_peak_memory() {
  return win32::os_error(ERROR_NOT_SUPPORTED, "getrusage");
}

Status look_beneath_by_hand(bool) {
  return win32::os_error(ERROR_NOT_SUPPORTED, "look_beneath_by_hand");
}

}  // namespace platform::testing
