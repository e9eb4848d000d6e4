// Starts a program the way an end-to-end test needs and cannot ask for from
// Linux or through run_process: with variables that Wine would take from its
// registry instead (TMP, TEMP), with no standard output handle at all, or in
// a process group of its own that then gets Ctrl-Break. Exits with the
// program's exit code; its own failures say "launcher: ..." on standard error
// and exit with launcher_failed (or, where Wine cannot send Ctrl-Break,
// event_not_sent_under_wine).
//
//   windows_launcher [--env NAME=VALUE]... [--say-temp] [--no-stdout]
//                    [--break-after DIR COUNT] -- PROGRAM [ARG]...
//
// --say-temp      first writes what this process's temp-path query answers,
//                 with the variables set: "launcher: <call> gives <path>" or
//                 "launcher: <call> fails with error <code>", one line.
// --break-after   once DIR holds COUNT entries (the hanging tools' process
//                 ids), sends Ctrl-Break to the program's group; after the
//                 program has ended, names every process of DIR still
//                 running ("launcher: tool <pid> still runs") and ends it.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_internal.h"
#include "selftests/wait_until.h"

namespace {

constexpr int launcher_failed = 120;
// Wine cannot send the event, so the check cannot be made here.
constexpr int event_not_sent_under_wine = 121;

void say(const std::string& line) {
  (void)platform::write_std(platform::StdStream::err, "launcher: " + line + "\n");
}

bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// The query the platform layer makes, here in the environment the program
// will get.
void say_temp() {
  using TempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  FARPROC newer = kernel ? ::GetProcAddress(kernel, "GetTempPath2W") : nullptr;
  TempPathFn fn =
      newer ? reinterpret_cast<TempPathFn>(reinterpret_cast<void (*)()>(newer)) : &::GetTempPathW;
  const std::string name = newer ? "GetTempPath2W" : "GetTempPathW";
  std::wstring buf(32768, L'\0');
  DWORD n = fn(static_cast<DWORD>(buf.size()), buf.data());
  if (n == 0) {
    say(name + " fails with error " + std::to_string(::GetLastError()));
    return;
  }
  buf.resize(n);
  say(name + " gives " + platform::win32::to_utf8_lossy(buf));
}

std::size_t entries_in(const std::string& dir) {
  auto names = platform::list_dir(dir);
  return names ? names.value().size() : 0;
}

bool wait_for_entries(const std::string& dir, std::size_t count) {
  return selftest::wait_until([&] { return entries_in(dir) >= count; });
}

// Each process named in `dir` has ended, or ends within the tests' one wait
// bound (the job object ends the tools as the suite goes); one that does not
// is named and ended.
void end_tools_left(const std::string& dir) {
  auto names = platform::list_dir(dir);
  if (!names) {
    say("cannot list " + dir + ": " + names.error().describe());
    return;
  }
  for (const std::string& name : names.value()) {
    const DWORD pid = static_cast<DWORD>(std::strtoul(name.c_str(), nullptr, 10));
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!process) continue;  // no such process any more
    const auto bound = std::chrono::milliseconds(selftest::wait_bound).count();
    if (::WaitForSingleObject(process, static_cast<DWORD>(bound)) == WAIT_TIMEOUT) {
      say("tool " + name + " still runs");
      ::TerminateProcess(process, 1);
    }
    ::CloseHandle(process);
  }
}

struct Options {
  bool say_temp = false;
  bool no_stdout = false;
  std::string break_dir;
  std::size_t break_count = 0;
  std::string program;
  std::vector<std::string> args;
};

bool parse(const std::vector<std::string>& args, Options& o) {
  std::size_t i = 1;
  for (; i < args.size() && args[i] != "--"; ++i) {
    const std::string& a = args[i];
    if (a == "--env" && i + 1 < args.size()) {
      const std::string& pair = args[++i];
      const auto eq = pair.find('=');
      if (eq == std::string::npos) return false;
      const std::wstring name = platform::win32::to_wide(pair.substr(0, eq));
      const std::wstring value = platform::win32::to_wide(pair.substr(eq + 1));
      if (!::SetEnvironmentVariableW(name.c_str(), value.c_str())) return false;
    } else if (a == "--say-temp") {
      o.say_temp = true;
    } else if (a == "--no-stdout") {
      o.no_stdout = true;
    } else if (a == "--break-after" && i + 2 < args.size()) {
      o.break_dir = args[++i];
      o.break_count = std::stoul(args[++i]);
    } else {
      return false;
    }
  }
  if (i + 1 >= args.size()) return false;
  o.program = args[i + 1];
  o.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 2, args.end());
  return true;
}

int launch(int argc, char** argv) {
  platform::init_process();
  platform::init_args(argc, argv);
  Options o;
  bool parsed = false;
  try {
    parsed = parse(platform::args(), o);
  } catch (const std::exception&) {  // a count that is not a number
  }
  if (!parsed) {
    say("usage: windows_launcher [--env NAME=VALUE]... [--say-temp] [--no-stdout] "
        "[--break-after DIR COUNT] -- PROGRAM [ARG]...");
    return launcher_failed;
  }
  if (o.say_temp) say_temp();

  const bool breaks = !o.break_dir.empty();
  // Ctrl-Break goes to the processes of a console: one is made when this
  // process has none.
  if (breaks && !::GetConsoleWindow()) ::AllocConsole();

  // The program's standard handles are this process's (inherited from its
  // own starter), standard output left out when asked.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = o.no_stdout ? nullptr : ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring command_line =
      platform::win32::command_line(platform::win32::to_wide(o.program), o.args);
  PROCESS_INFORMATION pi{};
  const DWORD flags = breaks ? CREATE_NEW_PROCESS_GROUP : 0;
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &si, &pi)) {
    say("CreateProcessW " + o.program + ": error " + std::to_string(::GetLastError()));
    return launcher_failed;
  }
  ::CloseHandle(pi.hThread);

  int failed = 0;
  if (breaks) {
    if (!wait_for_entries(o.break_dir, o.break_count)) {
      say("the tools did not all start");
      failed = launcher_failed;
    } else if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pi.dwProcessId)) {
      const DWORD code = ::GetLastError();
      say("GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT) fails with error " + std::to_string(code) +
          (under_wine() ? " under Wine" : ""));
      failed = under_wine() ? event_not_sent_under_wine : launcher_failed;
    }
    // A program that was not stopped is ended here (its job ends its tools).
    if (failed) ::TerminateProcess(pi.hProcess, 1);
  }
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  if (breaks) end_tools_left(o.break_dir);
  return failed ? failed : static_cast<int>(code);
}

}  // namespace

// A failure of its own that throws (an allocation, for one) is still the
// launcher's failure, not the end of an uncaught exception.
int main(int argc, char** argv) {
  try {
    return launch(argc, argv);
  } catch (...) {
    (void)platform::write_std(platform::StdStream::err, "launcher: failed with an exception\n");
    return launcher_failed;
  }
}
