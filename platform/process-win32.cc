// Running a child with all three standard streams piped, on Windows: no
// shell, a command line quoted for the C runtime, a UTF-16 environment block,
// only the child's pipe ends inherited, and every child in one job object
// that ends it when this process ends.
#include <windows.h>

#include <vector>

#include <algorithm>
#include <cwchar>
#include <thread>

#include "platform/owned.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

// One handle that is closed when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose ends are not inheritable except the child's one. Even that
// end reaches only the child whose handle list names it, never a child that
// another thread starts at the same moment.
Status make_pipe(Handle& read_end, Handle& write_end, bool child_reads) {
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, nullptr, 65536)) return last_error("CreatePipe");
  read_end.reset(r);
  write_end.reset(w);
  HANDLE child_end = child_reads ? r : w;
  if (!::SetHandleInformation(child_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return last_error("SetHandleInformation");
  return Status::success();
}

// The system runs .bat and .cmd files through cmd.exe, whose own parsing of
// the command line no quoting can make safe. A name's trailing dots and
// blanks are ignored by the file system, so "x.bat." is a batch file too.
bool is_batch_file(std::wstring_view program) {
  while (!program.empty() && (program.back() == L'.' || program.back() == L' ')) program.remove_suffix(1);
  if (program.size() < 4) return false;
  std::wstring ext(program.substr(program.size() - 4));
  for (wchar_t& c : ext) c = static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
  return ext == L".bat" || ext == L".cmd";
}

Error spawn_refused(const std::string& program, const char* why) {
  return Error{ErrorKind::other, "CreateProcessW", program, 0, why};
}

// The name part of "NAME=value"; a leading '=' belongs to the name (the
// per-drive directories are kept as "=C:=C:\dir").
std::wstring_view name_of(std::wstring_view entry) {
  std::size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

// Names compared as Windows compares them: ordinal, case-insensitive.
int compare_names(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

// Reads a pipe to its end (the writer gone) into `sink`.
Status read_to_end(HANDLE pipe, std::string& sink) {
  std::vector<char> chunk(65536);  // on the heap: test threads may have small stacks
  while (true) {
    DWORD n = 0;
    if (!::ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) return Status::success();
      return last_error("ReadFile");
    }
    if (n == 0) return Status::success();
    sink.append(chunk.data(), n);
  }
}

// Ends a child that was started but cannot be run as asked.
void abandon(HANDLE process) {
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, INFINITE);
  detail::untrack_child(reinterpret_cast<std::intptr_t>(process));
}

}  // namespace

namespace win32 {

void* process_job() {
  static DWORD failure = ERROR_SUCCESS;
  static const HANDLE job = [] {
    HANDLE j = ::CreateJobObjectW(nullptr, nullptr);
    if (!j) {
      failure = ::GetLastError();
      return j;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      failure = ::GetLastError();
      ::CloseHandle(j);
      return static_cast<HANDLE>(nullptr);
    }
    // Never closed: the handle closes when this process ends, and that
    // ends every child still running.
    return j;
  }();
  if (!job) ::SetLastError(failure);
  return job;
}

std::wstring environment_block(std::wstring_view parent,
                               const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::wstring> entries;
  while (!parent.empty() && parent.front() != L'\0') {
    std::size_t end = parent.find(L'\0');
    if (end == std::wstring_view::npos) end = parent.size();
    entries.emplace_back(parent.substr(0, end));
    parent.remove_prefix(std::min(end + 1, parent.size()));
  }
  for (const auto& [name, value] : changes) {
    std::wstring wide_name = to_wide(name);
    std::erase_if(entries, [&](const std::wstring& e) { return compare_names(name_of(e), wide_name) == 0; });
    entries.push_back(wide_name + L"=" + to_wide(value));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return compare_names(name_of(a), name_of(b)) < 0;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  // An empty block still needs its two NULs.
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args) {
  // The program name is parsed without escapes: up to the closing quote.
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const std::string& arg : args) {
    std::wstring wide = to_wide(arg);
    line += L' ';
    if (!wide.empty() && wide.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += wide;
      continue;
    }
    // Backslashes are literal except before a quote, where each one must be
    // doubled; the quote itself is escaped, and so is the closing quote's
    // run of backslashes.
    line += L'"';
    for (std::size_t i = 0;; ++i) {
      std::size_t backslashes = 0;
      while (i < wide.size() && wide[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i == wide.size()) {
        line.append(backslashes * 2, L'\\');
        break;
      }
      if (wide[i] == L'"') {
        line.append(backslashes * 2 + 1, L'\\');
      } else {
        line.append(backslashes, L'\\');
      }
      line += wide[i];
    }
    line += L'"';
  }
  return line;
}

}  // namespace win32

namespace detail {

// Every child shares the one job, and an early end ends them all: ending the
// job takes what each child started too; the child itself is ended directly
// as well, in case it is not yet in the job.
void end_child(std::intptr_t child) noexcept {
  HANDLE process = reinterpret_cast<HANDLE>(child);
  if (HANDLE job = static_cast<HANDLE>(win32::process_job())) ::TerminateJobObject(job, 1);
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, INFINITE);
}

}  // namespace detail

Result<ChildOutput, ProcessError> run_process(const Command& cmd, std::string_view input) {
  auto spawn_failed = [](Error e) { return ProcessError{ProcessStage::spawn, std::move(e)}; };
  const std::wstring program = win32::to_wide(cmd.program);
  if (is_batch_file(program))
    return spawn_failed(spawn_refused(cmd.program, "batch files run through cmd.exe and are not started"));
  if (cmd.program.find('"') != std::string::npos)
    return spawn_failed(win32::os_error(ERROR_INVALID_NAME, "CreateProcessW", cmd.program));
  HANDLE job = static_cast<HANDLE>(win32::process_job());
  if (!job) return spawn_failed(last_error("CreateJobObjectW"));

  Handle in_read, in_write, out_read, out_write, err_read, err_write;
  const struct {
    Handle* read_end;
    Handle* write_end;
    bool child_reads;
  } pipes[] = {{&in_read, &in_write, true}, {&out_read, &out_write, false}, {&err_read, &err_write, false}};
  for (const auto& p : pipes) {
    if (Status made = make_pipe(*p.read_end, *p.write_end, p.child_reads); !made)
      return spawn_failed(std::move(made).error());
  }

  std::wstring line = win32::command_line(program, cmd.args);
  std::wstring environment;
  if (wchar_t* own = ::GetEnvironmentStringsW()) {
    const wchar_t* end = own;
    while (*end) end += std::wcslen(end) + 1;
    environment = win32::environment_block(std::wstring_view(own, static_cast<std::size_t>(end - own)), cmd.env);
    ::FreeEnvironmentStringsW(own);
  } else {
    environment = win32::environment_block({}, cmd.env);
  }

  // Only these three handles are inherited, whatever else is inheritable.
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_storage(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size))
    return spawn_failed(last_error("InitializeProcThreadAttributeList"));
  HANDLE inherited[3] = {in_read.get(), out_write.get(), err_write.get()};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
    Error e = last_error("UpdateProcThreadAttribute");
    ::DeleteProcThreadAttributeList(attributes);
    return spawn_failed(std::move(e));
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in_read.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  std::optional<Error> create_error;
  {
    // An early end waits for this start and then ends the child, or refuses it.
    detail::Making making;
    if (!making.allowed()) {
      create_error = detail::ending_error("CreateProcessW", cmd.program);
    } else {
      // Suspended until it is in the job, so nothing it starts escapes the job.
      BOOL created = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                      environment.data(), nullptr, &startup.StartupInfo, &info);
      if (created)
        detail::track_child(reinterpret_cast<std::intptr_t>(info.hProcess));
      else
        create_error = last_error("CreateProcessW", cmd.program);
    }
  }
  ::DeleteProcThreadAttributeList(attributes);
  if (create_error) return spawn_failed(std::move(*create_error));
  Handle process(info.hProcess);
  Handle main_thread(info.hThread);
  if (!::AssignProcessToJobObject(job, process.get())) {
    Error e = last_error("AssignProcessToJobObject", cmd.program);
    abandon(process.get());
    return spawn_failed(std::move(e));
  }
  if (::ResumeThread(main_thread.get()) == static_cast<DWORD>(-1)) {
    Error e = last_error("ResumeThread", cmd.program);
    abandon(process.get());
    return spawn_failed(std::move(e));
  }
  main_thread.reset();

  // Only the child keeps these ends; ours would hold the pipes open forever.
  in_read.reset();
  out_write.reset();
  err_write.reset();

  // Standard error is read on a thread of its own while this one writes the
  // input and reads standard output, so a child filling either pipe never
  // stalls.
  std::string err_bytes;
  Status err_read_status;
  std::optional<ProcessError> failure;
  std::thread err_reader;
  try {
    err_reader = std::thread([&] { err_read_status = read_to_end(err_read.get(), err_bytes); });
  } catch (const std::exception&) {
    failure = ProcessError{ProcessStage::read_output, win32::os_error(ERROR_NOT_ENOUGH_MEMORY, "CreateThread")};
  }

  if (!failure) {
    if (Status s = win32::write_all(in_write.get(), input, "write"); !s.ok())
      failure = ProcessError{ProcessStage::write_input, s.error()};
  }
  in_write.reset();

  ChildOutput result;
  if (!failure) {
    if (Status read = read_to_end(out_read.get(), result.out); !read)
      failure = ProcessError{ProcessStage::read_output, std::move(read).error()};
  }
  // Closing our end before waiting means a child still writing after a
  // failure gets a broken pipe instead of blocking forever.
  out_read.reset();
  if (err_reader.joinable()) err_reader.join();
  err_read.reset();
  if (!failure && !err_read_status) failure = ProcessError{ProcessStage::read_output, std::move(err_read_status).error()};
  result.err = std::move(err_bytes);

  DWORD waited = ::WaitForSingleObject(process.get(), INFINITE);
  // Forgotten while its handle is still open, so an early end never names a
  // reused handle.
  detail::untrack_child(reinterpret_cast<std::intptr_t>(process.get()));
  if (failure) return std::move(*failure);
  if (waited != WAIT_OBJECT_0) return ProcessError{ProcessStage::wait, last_error("WaitForSingleObject")};
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return ProcessError{ProcessStage::wait, last_error("GetExitCodeProcess")};
  // The full 32 bits, signed: 0xC0000005 is -1073741819 and 0xFFFFFFFF is -1.
  result.code = static_cast<int>(code);
  return result;
}

}  // namespace platform
