// Running a child with all three standard streams piped, on Windows: no
// shell, a command line quoted for the C runtime, a UTF-16 environment block,
// only the child's pipe ends inherited, each child in a job of its own that
// is ended when its run returns, nested in one job object that ends every
// child when this process ends.
#include <windows.h>

#include <vector>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "platform/early_end_internal.h"
#include "platform/io_internal.h"
#include "platform/process.h"
#include "platform/process_internal.h"
#include "platform/threads.h"
#include "platform/win32_internal.h"

namespace platform {
namespace {

// A pipe whose ends are not inheritable except the child's one. Even that
// end reaches only the child whose handle list names it, never a child that
// another thread starts at the same moment.
Status make_pipe(win32::Handle& read_end, win32::Handle& write_end, bool child_reads) {
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, nullptr, 65536)) return last_error("CreatePipe");
  read_end.reset(r);
  write_end.reset(w);
  HANDLE child_end = child_reads ? read_end.get() : write_end.get();
  if (!::SetHandleInformation(child_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return last_error("SetHandleInformation");
  return Status::success();
}

// The system runs .bat and .cmd files through cmd.exe, whose own parsing of
// the command line no quoting can make safe. A name's trailing dots and
// blanks are ignored by the file system, so "x.bat." is a batch file too.
bool is_batch_file(std::wstring_view program) {
  while (!program.empty() && (program.back() == L'.' || program.back() == L' '))
    program.remove_suffix(1);
  if (program.size() < 4) return false;
  std::wstring ext(program.substr(program.size() - 4));
  for (wchar_t& c : ext) c = static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
  return ext == L".bat" || ext == L".cmd";
}

Error spawn_refused(const std::string& program, const char* why) {
  return Error{ErrorKind::other, "CreateProcessW", program, 0, why};
}

// The limits of the job every child is in and of each run's own job: no
// crash dialog or debugger keeps a child that meets an unhandled exception
// alive, and whatever is still in the job ends when its last handle closes.
constexpr DWORD job_limits =
    JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;

Status set_job_limits(HANDLE job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = job_limits;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return last_error("SetInformationJobObject");
  return Status::success();
}

// Ends the process and waits until it has ended, so it holds nothing more.
void end_and_wait(HANDLE process) noexcept {
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, INFINITE);
}

// Ends a child that was started but cannot be run as asked.
void abandon(HANDLE process) {
  end_and_wait(process);
  detail::untrack_child(reinterpret_cast<std::intptr_t>(process));
}

// A started child: its process, the job of its own that holds it and all it
// starts, the port that hears when that job's processes end, and our ends of
// its three pipes.
struct Child {
  win32::Handle process;
  win32::Handle job;
  win32::Handle job_port;
  win32::Handle in, out, err;
};

// The job of one run, nested in the process-wide one once the child is in
// both (nested jobs exist since Windows 8, a start inside given jobs since
// Windows 10; Wine 8 has both).
Status make_run_job(Child& child) {
  child.job.reset(::CreateJobObjectW(nullptr, nullptr));
  if (!child.job) return last_error("CreateJobObjectW");
  if (Status limited = set_job_limits(child.job.get()); !limited) return limited;
  child.job_port.reset(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!child.job_port) return last_error("CreateIoCompletionPort");
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT port{child.job.get(), child.job_port.get()};
  if (!::SetInformationJobObject(child.job.get(), JobObjectAssociateCompletionPortInformation,
                                 &port, sizeof port))
    return last_error("SetInformationJobObject");
  return Status::success();
}

// Why a command is not started at all, before anything is made for it.
std::optional<Error> refusal(const Command& cmd, const std::wstring& program) {
  if (std::optional<Error> refused = detail::nul_in_command(cmd, "CreateProcessW")) return refused;
  if (is_batch_file(program))
    return spawn_refused(cmd.program, "batch files run through cmd.exe and are not started");
  if (cmd.program.find('"') != std::string::npos)
    return win32::os_error(ERROR_INVALID_NAME, "CreateProcessW", cmd.program);
  return std::nullopt;
}

// This process's environment with the command's changes.
std::wstring child_environment(const Command& cmd) {
  wchar_t* own = ::GetEnvironmentStringsW();
  if (!own) return win32::environment_block({}, cmd.env);
  struct Release {
    wchar_t* block;
    ~Release() { ::FreeEnvironmentStringsW(block); }
  } release{own};
  const wchar_t* end = own;
  while (*end) end += std::wcslen(end) + 1;
  return win32::environment_block(std::wstring_view(own, static_cast<std::size_t>(end - own)),
                                  cmd.env);
}

// The attribute list of a start: the child's three pipe ends are the only
// handles it inherits, whatever else is inheritable, and it is made inside
// its jobs, in this order: the process-wide one, then the run's own, which
// so becomes nested in it.
class StartAttributes {
 public:
  StartAttributes(HANDLE in, HANDLE out, HANDLE err, HANDLE process_job, HANDLE run_job)
      : handles_{in, out, err}, jobs_{process_job, run_job} {}
  StartAttributes(const StartAttributes&) = delete;
  StartAttributes& operator=(const StartAttributes&) = delete;
  ~StartAttributes() {
    if (ready_) ::DeleteProcThreadAttributeList(list());
  }

  Status init() {
    constexpr DWORD count = 2;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), count, 0, &size))
      return last_error("InitializeProcThreadAttributeList");
    ready_ = true;
    if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_,
                                     sizeof handles_, nullptr, nullptr) ||
        !::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, jobs_, sizeof jobs_,
                                     nullptr, nullptr))
      return last_error("UpdateProcThreadAttribute");
    return Status::success();
  }

  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  HANDLE handles_[3];  // the list points here
  HANDLE jobs_[2];     // and here
  std::vector<unsigned char> storage_;
  bool ready_ = false;
};

// Creates the child inside its jobs (see StartAttributes): there is no
// moment at which it runs, or exists, outside them, so even this process
// ended from outside in the middle of a start leaves nothing behind; a
// child made suspended and put in its jobs afterwards would then stay
// suspended for good. Its process handle is owned the moment the call
// returns.
Status create_in_jobs(const Command& cmd, const std::wstring& program, STARTUPINFOEXW& startup,
                      Child& child) {
  std::wstring line = win32::command_line(program, cmd.args);
  std::wstring environment = child_environment(cmd);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup.StartupInfo, &info))
    return last_error("CreateProcessW", cmd.program);
  child.process.reset(info.hProcess);
  const win32::Handle main_thread(info.hThread);  // never used: closed at once
  return Status::success();
}

// Ends a started child that cannot be run as asked, unless dismissed: on an
// error or an exception alike.
class Unstarted {
 public:
  explicit Unstarted(HANDLE process) : process_(process) {}
  Unstarted(const Unstarted&) = delete;
  Unstarted& operator=(const Unstarted&) = delete;
  ~Unstarted() {
    if (process_) abandon(process_);
  }
  void dismiss() { process_ = nullptr; }

 private:
  HANDLE process_;
};

Result<Child, ProcessError> start(const Command& cmd) {
  auto spawn_failed = [](Error e) { return ProcessError{ProcessStage::spawn, std::move(e)}; };
  const std::wstring program = win32::to_wide(cmd.program);
  if (std::optional<Error> refused = refusal(cmd, program))
    return spawn_failed(std::move(*refused));
  const Result<void*> process_job = win32::process_job();
  if (!process_job) return spawn_failed(process_job.error());
  Child child;
  if (Status made = make_run_job(child); !made) return spawn_failed(std::move(made).error());

  // Only the child keeps these ends (they close as this returns); ours would
  // hold the pipes open forever.
  win32::Handle in_read, out_write, err_write;
  const struct {
    win32::Handle* read_end;
    win32::Handle* write_end;
    bool child_reads;
  } pipes[] = {{&in_read, &child.in, true},
               {&child.out, &out_write, false},
               {&child.err, &err_write, false}};
  for (const auto& p : pipes) {
    if (Status made = make_pipe(*p.read_end, *p.write_end, p.child_reads); !made)
      return spawn_failed(std::move(made).error());
  }
  StartAttributes attributes(in_read.get(), out_write.get(), err_write.get(),
                             static_cast<HANDLE>(process_job.value()), child.job.get());
  if (Status listed = attributes.init(); !listed) return spawn_failed(std::move(listed).error());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in_read.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = attributes.list();

  // An early end waits for this start and then ends the child, or refuses it.
  detail::Making making;
  if (!making.allowed()) return spawn_failed(detail::ending_error("CreateProcessW", cmd.program));
  if (Status created = create_in_jobs(cmd, program, startup, child); !created)
    return spawn_failed(std::move(created).error());
  // A child that cannot be tracked is ended at once.
  Unstarted unstarted(child.process.get());
  detail::track_child(reinterpret_cast<std::intptr_t>(child.process.get()));
  unstarted.dismiss();
  return child;
}

// Reads a pipe to its end (every writer gone) into `sink`; false, with the
// rest unread, once the bytes would take `sink` past `max` (what fits is kept). `count` counts
// the bytes read, the refused piece included.
Result<bool> read_within(HANDLE pipe, std::string& sink, std::size_t max, std::uint64_t& count) {
  bool within = true;
  const auto take = [&](std::string_view piece) {
    count += piece.size();
    within = detail::append_within(sink, piece.data(), piece.size(), max);
    return within;
  };
  if (Status read = win32::read_pieces(pipe, SIZE_MAX, take, "ReadFile"); !read)
    return std::move(read).error();
  return within;
}

// The input written and both outputs read, each on a thread of its own, so
// the child never waits on a full pipe or for its input however much of
// either there is; the run still waits as long as the child runs. Each
// thread closes its pipe end when done: the child then sees the end of its
// input, or a broken pipe.
class Exchange {
 public:
  Exchange() = default;
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() { join(); }

  // Starts the threads (no writer for no input); the system's error when one
  // cannot be started. An output that passes `max_output` ends everything in
  // the child's job, so the run's wait ends too.
  std::optional<ProcessError> start(Child& child, std::string_view input, std::size_t max_output) {
    HANDLE job = child.job.get();
    const auto reader = [this, job, max_output](const std::shared_ptr<win32::Handle>& pipe,
                                                std::string& sink, Status& read, StdStream stream) {
      return [this, job, max_output, pipe, &sink, &read, stream] {
        Result<bool> within =
            read_within(pipe->get(), sink, max_output, read_[stream == StdStream::out ? 0 : 1]);
        if (!within.ok()) {
          read = std::move(within).error();
        } else if (!within.value()) {
          bool expected = false;
          if (over_.compare_exchange_strong(expected, true)) over_stream_ = stream;
          ::TerminateJobObject(job, 1);
        }
        pipe->reset();
      };
    };
    std::function<void()> writer;
    if (input.empty()) {
      child.in.reset();
    } else {
      auto in = std::make_shared<win32::Handle>(std::move(child.in));
      writer = [this, in, input] {
        written_ = win32::write_all(in->get(), input, "WriteFile");
        in->reset();
      };
    }
    auto out = std::make_shared<win32::Handle>(std::move(child.out));
    auto err = std::make_shared<win32::Handle>(std::move(child.err));
    const struct {
      Thread* thread;
      const char* name;
      ProcessStage stage;  // what a thread that cannot start fails
      std::function<void()> body;
    } threads[] = {
        {&writer_, "child input", ProcessStage::write_input, std::move(writer)},
        {&out_reader_, "child output", ProcessStage::read_output,
         reader(out, out_, out_read_, StdStream::out)},
        {&err_reader_, "child errors", ProcessStage::read_output,
         reader(err, err_, err_read_, StdStream::err)},
    };
    // A small reservation: the threads only copy bytes.
    constexpr std::size_t stack_size = 256 * 1024;
    for (const auto& t : threads) {
      if (!t.body) continue;
      Result<Thread> started = spawn_thread(t.name, stack_size, t.body);
      if (!started) return ProcessError{t.stage, std::move(started).error()};
      *t.thread = std::move(started).value();
    }
    return std::nullopt;
  }

  // The stream that passed its bound first, once the threads are joined.
  std::optional<StdStream> over() const {
    if (!over_) return std::nullopt;
    return over_stream_;
  }

  // Bytes read of standard output and standard error, once the threads are
  // joined.
  std::uint64_t bytes_read(StdStream stream) const {
    return read_[stream == StdStream::out ? 0 : 1];
  }

  // Waits for the threads: their ends come once no process holds the other
  // end of its pipe. Hands over the outputs (what was read, on a failure
  // too), and the first failure (a write before a read).
  std::optional<ProcessError> finish(ChildOutput& result) {
    join();
    result.out = std::move(out_);
    result.err = std::move(err_);
    if (!written_) return ProcessError{ProcessStage::write_input, std::move(written_).error()};
    if (!out_read_) return ProcessError{ProcessStage::read_output, std::move(out_read_).error()};
    if (!err_read_) return ProcessError{ProcessStage::read_output, std::move(err_read_).error()};
    return std::nullopt;
  }

 private:
  void join() {
    for (Thread* t : {&writer_, &out_reader_, &err_reader_}) {
      if (t->joinable()) t->join();
    }
  }

  Thread writer_, out_reader_, err_reader_;
  Status written_, out_read_, err_read_;
  std::string out_, err_;
  std::uint64_t read_[2] = {0, 0};  // each written by its reader thread alone
  std::atomic<bool> over_{false};
  StdStream over_stream_ = StdStream::out;  // written once, by the thread that set over_
};

// Ends whatever is still in the run's job (what the child left running, or
// the child itself after a failure) and waits until nothing in it runs, so
// it holds no pipe or file once the run returns. The port's notices wake
// the wait; they may be dropped, so the count is also asked now and then.
void end_job(const Child& child) {
  // nullopt when the job cannot be asked.
  const auto running = [&]() -> std::optional<bool> {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!::QueryInformationJobObject(child.job.get(), JobObjectBasicAccountingInformation,
                                     &accounting, sizeof accounting, nullptr))
      return std::nullopt;
    return accounting.ActiveProcesses > 0;
  };
  if (running() == false) return;
  ::TerminateJobObject(child.job.get(), 1);
  while (running() == true) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    (void)::GetQueuedCompletionStatus(child.job_port.get(), &message, &key, &overlapped, 50);
  }
}

// The wait's timeout for a deadline, in milliseconds (rounded up); INFINITE
// without one.
DWORD wait_timeout(const ProcessLimits& limits) {
  if (!limits.deadline) return INFINITE;
  const auto left = *limits.deadline - std::chrono::steady_clock::now();
  if (left <= left.zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// Ends whatever is left in the child's job and gives its exit code: the
// full 32 bits, signed, so 0xC0000005 is -1073741819 and 0xFFFFFFFF is -1.
// The child is forgotten while its handle is still open, so an early end
// never names a reused handle.
Result<int> settle(const Child& child) {
  end_job(child);
  detail::untrack_child(reinterpret_cast<std::intptr_t>(child.process.get()));
  DWORD code = 0;
  if (!::GetExitCodeProcess(child.process.get(), &code)) return last_error("GetExitCodeProcess");
  return static_cast<int>(code);
}

// Waits for the child to exit, up to the deadline, then settles it.
// `timed_out` tells a child ended at its deadline.
Result<int> finish(const Child& child, const ProcessLimits& limits, bool& timed_out) {
  const DWORD waited = ::WaitForSingleObject(child.process.get(), wait_timeout(limits));
  timed_out = waited == WAIT_TIMEOUT;
  const DWORD wait_error = waited == WAIT_OBJECT_0 ? ERROR_SUCCESS : ::GetLastError();
  Result<int> code = settle(child);
  if (!timed_out && waited != WAIT_OBJECT_0)
    return win32::os_error(wait_error, "WaitForSingleObject");
  return code;
}

}  // namespace

namespace win32 {

Result<void*> process_job() {
  static const Result<void*> job = []() -> Result<void*> {
    win32::Handle j(::CreateJobObjectW(nullptr, nullptr));
    if (!j) return last_error("CreateJobObjectW");
    if (Status limited = set_job_limits(j.get()); !limited) return std::move(limited).error();
    // Never closed: the handle closes when this process ends, and that
    // ends every child still running.
    return j.release();
  }();
  return job;
}

}  // namespace win32

namespace detail {

// Every child shares the one job, so ending the job ends them all and what
// each started; each child is then ended and waited for as well, so none
// holds anything once this returns.
void end_children(const std::set<std::intptr_t>& children) noexcept {
  if (children.empty()) return;
  if (const Result<void*> job = win32::process_job(); job.ok())
    ::TerminateJobObject(static_cast<HANDLE>(job.value()), 1);
  for (const std::intptr_t child : children) end_and_wait(reinterpret_cast<HANDLE>(child));
}

// The jobs hold every descendant: nothing reaches this process.
void end_orphans() noexcept {}

}  // namespace detail

Result<ChildOutput, ProcessError> run_process(const Command& cmd, std::string_view input,
                                              const ProcessLimits& limits) {
  auto started = start(cmd);
  if (!started) return std::move(started).error();
  Child& child = started.value();
  Exchange exchange;
  std::optional<ProcessError> failure = exchange.start(child, input, limits.max_output);
  // Without its threads the child is ended rather than waited for.
  bool timed_out = false;
  Result<int> code = failure ? settle(child) : finish(child, limits, timed_out);
  ChildOutput result;
  std::optional<ProcessError> exchanged = exchange.finish(result);
  // A limit passed explains whatever else failed once the child was ended.
  if (!failure && exchange.over())
    failure = detail::output_limit_error(*exchange.over(), limits.max_output, cmd.program,
                                         exchange.bytes_read(*exchange.over()));
  if (!failure && timed_out) failure = detail::time_limit_error(cmd.program);
  if (exchanged && !failure) failure = exchanged;
  if (!failure && !code) failure = ProcessError{ProcessStage::wait, code.error()};
  if (failure) {
    detail::keep_partial(*failure, std::move(result));
    return std::move(*failure);
  }
  result.code = code.value();
  return result;
}

}  // namespace platform
