// Windows-only checks that need handles, a console or a UTF-16 command line
// of their own making, which no portable test can build. The first argument
// picks the check; each prints one line per case and exits 0 only when all
// cases hold. The programs under test are the built hook_chain.exe, vorn.exe
// and this helper itself (mode is-terminal, which asks the platform layer).
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_internal.h"
#include "runner/term/term.h"
#include "selftests/term/compiled_entry.h"

namespace {

int failures = 0;

void say(const std::string& line) {
  (void)platform::write_std(platform::StdStream::err, line + "\n");
}

void expect(bool holds, const std::string& what) {
  if (!holds) ++failures;
  say((holds ? "ok: " : "FAILED: ") + what);
}

std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

SECURITY_ATTRIBUTES inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// A temporary file open for reading and writing, handed to children as a
// standard handle; removed when the last handle to it closes.
class TempFile {
 public:
  TempFile() {
    wchar_t dir[MAX_PATH + 1], name[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, dir);
    ::GetTempFileNameW(dir, L"hcw", 0, name);
    SECURITY_ATTRIBUTES sa = inheritable();
    handle_ = ::CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }
  ~TempFile() { ::CloseHandle(handle_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  HANDLE handle() const { return handle_; }
  std::string contents() const {
    std::string bytes;
    ::SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(handle_, buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
    return bytes;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

HANDLE null_input() {
  SECURITY_ATTRIBUTES sa = inheritable();
  return ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                       0, nullptr);
}

// Starts the command line with the given (inheritable) standard handles and
// waits; nullopt when it cannot be started.
std::optional<DWORD> run(std::wstring command_line, HANDLE out, HANDLE err) {
  HANDLE in = null_input();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &si, &pi);
  ::CloseHandle(in);
  if (!started) {
    say("CreateProcessW failed with " + std::to_string(::GetLastError()));
    return std::nullopt;
  }
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return code;
}

struct Captured {
  std::optional<DWORD> code;
  std::string out, err;
};

Captured run_captured(const std::wstring& command_line) {
  TempFile out, err;
  Captured c;
  c.code = run(command_line, out.handle(), err.handle());
  c.out = out.contents();
  c.err = err.contents();
  return c;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::wstring self_path() {
  wchar_t path[MAX_PATH + 1];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return std::wstring(path, n);
}

HANDLE console_out() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

bool on_console() {
  DWORD mode = 0;
  return ::GetConsoleMode(console_out(), &mode) != 0;
}

// ---------------------------------------------------------------- terminal test

constexpr int is_terminal_code = 0;
constexpr int not_terminal_code = 3;

// Whether `out`, as a child's standard output, is taken for a terminal.
std::optional<bool> child_sees_terminal(HANDLE out) {
  auto code = run(quoted(self_path()) + L" is-terminal", out, ::GetStdHandle(STD_ERROR_HANDLE));
  if (!code || (*code != is_terminal_code && *code != not_terminal_code)) return std::nullopt;
  return *code == is_terminal_code;
}

struct PipePair {
  HANDLE server = INVALID_HANDLE_VALUE, client = INVALID_HANDLE_VALUE;
  ~PipePair() {
    if (client != INVALID_HANDLE_VALUE) ::CloseHandle(client);
    if (server != INVALID_HANDLE_VALUE) ::CloseHandle(server);
  }
};

// A named pipe; the client end, as a terminal program's child gets it, is
// inheritable.
void open_named_pipe(const std::wstring& name, PipePair& pipe) {
  pipe.server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  SECURITY_ATTRIBUTES sa = inheritable();
  pipe.client =
      ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr);
}

int terminal_table() {
  struct Row {
    const char* what;
    std::wstring pipe_name;  // empty: not a named pipe
    bool terminal;
  };
  const Row named[] = {
      {"MSYS pty pipe to the master", L"\\\\.\\pipe\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"Cygwin pty pipe from the master", L"\\\\.\\pipe\\cygwin-1888ae32e00d56aa-pty1-from-master",
       true},
      {"MSYS pipe without -pty", L"\\\\.\\pipe\\msys-1888ae32e00d56aa-other", false},
      {"-pty pipe of another program", L"\\\\.\\pipe\\other-1888ae32e00d56aa-pty0-to-master",
       false},
  };
  for (const Row& row : named) {
    PipePair pipe;
    open_named_pipe(row.pipe_name, pipe);
    if (pipe.client == INVALID_HANDLE_VALUE) {
      expect(false, std::string(row.what) + ": pipe opened (error " +
                        std::to_string(::GetLastError()) + ")");
      continue;
    }
    expect(child_sees_terminal(pipe.client) == row.terminal, row.what);
  }
  {
    TempFile file;
    expect(child_sees_terminal(file.handle()) == false, "file");
  }
  {
    SECURITY_ATTRIBUTES sa = inheritable();
    HANDLE read_end = nullptr, write_end = nullptr;
    ::CreatePipe(&read_end, &write_end, &sa, 0);
    expect(child_sees_terminal(write_end) == false, "anonymous pipe");
    ::CloseHandle(read_end);
    ::CloseHandle(write_end);
  }
  return failures == 0 ? 0 : 1;
}

// Run on a pseudo-terminal, so that standard output is a console.
int terminal_console() {
  expect(on_console(), "this helper's standard output is a console");
  expect(child_sees_terminal(console_out()) == true, "console");
  return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- console writer

std::optional<WORD> attribute() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(console_out(), &info)) return std::nullopt;
  return info.wAttributes;
}

// For each row of the screen buffer that begins with `line_start` and holds
// `word` after it, in order: the attributes of the word's first cell and of
// the cell after the word.
std::vector<std::pair<WORD, WORD>> word_attributes(const std::wstring& line_start,
                                                   const std::wstring& word) {
  std::vector<std::pair<WORD, WORD>> found;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(console_out(), &info)) return found;
  const SHORT width = info.dwSize.X;
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    std::wstring row(static_cast<std::size_t>(width), L' ');
    DWORD n = 0;
    if (!::ReadConsoleOutputCharacterW(console_out(), row.data(), width, COORD{0, y}, &n)) break;
    if (row.compare(0, line_start.size(), line_start) != 0) continue;
    const std::size_t at = row.find(word, line_start.size());
    if (at == std::wstring::npos || at + word.size() >= row.size()) continue;
    WORD first = 0, after = 0;
    ::ReadConsoleOutputAttribute(console_out(), &first, 1, COORD{static_cast<SHORT>(at), y}, &n);
    ::ReadConsoleOutputAttribute(console_out(), &after, 1,
                                 COORD{static_cast<SHORT>(at + word.size()), y}, &n);
    found.emplace_back(first, after);
  }
  return found;
}

// hook_chain.exe on this console, whose attribute is bright white on blue:
// the outcome word turns green on blue (attribute 0x12) and the attribute is
// bright white on blue again afterwards. --color never leaves it alone.
int console_attribute(const std::wstring& hook_chain) {
  if (!on_console()) {
    expect(false, "this helper's standard output is a console");
    return 1;
  }
  const auto original = attribute();
  constexpr WORD bright_white_on_blue = 0x1F;
  // Colour by the console attribute, not by a terminal description.
  ::SetEnvironmentVariableW(L"TERM", nullptr);
  ::SetEnvironmentVariableW(L"MSYSCON", nullptr);
  ::SetConsoleTextAttribute(console_out(), bright_white_on_blue);

  struct Run {
    const wchar_t* colour;
    const char* name;
    WORD word;  // the attribute the summary line's "ok" is written in
  };
  constexpr WORD green_on_blue = 0x12;
  const Run runs[] = {{L"always", "--color always", green_on_blue},
                      {L"never", "--color never", bright_white_on_blue}};
  for (const Run& r : runs) {
    auto code = run(quoted(hook_chain) + L" --color " + r.colour +
                        L" --test-threads 1 hook_idle_sets_idle_ready",
                    console_out(), ::GetStdHandle(STD_ERROR_HANDLE));
    expect(code == 0u, std::string(r.name) + ": the run passes");
    expect(attribute() == bright_white_on_blue,
           std::string(r.name) + ": bright white on blue afterwards");
    // This run's summary line is the last on the screen; the "." after "ok"
    // is back in the console's own colours.
    const auto rows = word_attributes(L"test result: ", L"ok");
    expect(!rows.empty(), std::string(r.name) + ": the summary line is on the screen");
    if (rows.empty()) continue;
    expect(rows.back().first == r.word,
           std::string(r.name) + ": the attribute of the summary word");
    expect(rows.back().second == bright_white_on_blue,
           std::string(r.name) + ": bright white on blue after it");
  }
  if (original) ::SetConsoleTextAttribute(console_out(), *original);
  return failures == 0 ? 0 : 1;
}

// Colour always to a file: the console attribute is the only way colour is
// shown, so the file holds no escape byte.
int colour_to_file(const std::wstring& hook_chain) {
  ::SetEnvironmentVariableW(L"TERM", nullptr);
  ::SetEnvironmentVariableW(L"MSYSCON", nullptr);
  Captured c = run_captured(quoted(hook_chain) + L" --color always hook_idle_sets_idle_ready");
  expect(c.code == 0u, "the run passes");
  expect(contains(c.out, "test hook_idle_sets_idle_ready ... ok\n"),
         "the result line is in the file");
  expect(!contains(c.out, "\x1b"), "no escape byte in the file");
  return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- escapes on a console

DWORD console_mode() {
  DWORD mode = 0;
  ::GetConsoleMode(console_out(), &mode);
  return mode;
}

bool escapes_on() { return (console_mode() & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0; }

// A terminfo directory holding the entry "hookrun-test", removed at the end.
class TerminfoDir {
 public:
  TerminfoDir() {
    auto made = platform::create_temp_dir();
    if (!made) return;
    path_ = made.value();
    const std::string sub = platform::join_path(path_, "h");
    const std::string entry =
        term_test::make_entry(
            {}, {{"colors", 8}},
            {{"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "\x1b[m"}})
            .bytes();
    ready_ = platform::create_dir(sub) &&
             platform::write_file(platform::join_path(sub, "hookrun-test"), entry);
  }
  ~TerminfoDir() {
    if (!path_.empty()) platform::remove_dir_all(path_);
  }
  TerminfoDir(const TerminfoDir&) = delete;
  TerminfoDir& operator=(const TerminfoDir&) = delete;
  bool ready() const { return ready_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ready_ = false;
};

// With TERM naming an entry and standard output a console, the terminfo
// writer has the console's escape processing on for its life and gives the
// console its own mode back at the end: in this process, after a whole run
// of hook_chain.exe, and after a run that a fatal failure ends.
int escapes(const std::wstring& hook_chain, const std::wstring& sample_suite) {
  if (!on_console()) {
    expect(false, "this helper's standard output is a console");
    return 1;
  }
  TerminfoDir terminfo;
  if (!terminfo.ready()) {
    expect(false, "the terminfo entry was written");
    return 1;
  }
  ::SetEnvironmentVariableW(L"TERM", L"hookrun-test");
  ::SetEnvironmentVariableW(L"TERMINFO", platform::win32::to_wide(terminfo.path()).c_str());
  ::SetEnvironmentVariableW(L"MSYSCON", nullptr);
  const DWORD original = console_mode();
  const DWORD without = original & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING};
  for (const bool already_on : {false, true}) {
    const std::string when = already_on ? "escapes already on: " : "escapes off: ";
    const DWORD before = already_on ? without | ENABLE_VIRTUAL_TERMINAL_PROCESSING : without;
    ::SetConsoleMode(console_out(), before);
    {
      auto writer = runner::make_terminal_writer();
      expect(escapes_on(), when + "on while the writer lives");
      (void)writer->fg(2);
      (void)writer->write("escapes: ok");
      (void)writer->reset();
      (void)writer->write("\n");
    }
    expect(console_mode() == before, when + "the console's mode afterwards");
  }

  ::SetConsoleMode(console_out(), without);
  auto code =
      run(quoted(hook_chain) + L" --color always --test-threads 1 hook_idle_sets_idle_ready",
          console_out(), ::GetStdHandle(STD_ERROR_HANDLE));
  expect(code == 0u, "hook_chain: the run passes");
  expect(console_mode() == without, "hook_chain: the console's mode afterwards");

  ::SetEnvironmentVariableW(L"HOOK_SAMPLE_REGISTRY", L"fatal");
  code = run(quoted(sample_suite) + L" --color always", console_out(),
             ::GetStdHandle(STD_ERROR_HANDLE));
  expect(code && *code != 0u, "a fatal failure ends the run");
  expect(console_mode() == without, "after a fatal failure: the console's mode");
  ::SetConsoleMode(console_out(), original);
  return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- console text

// A sequence whose end never comes shows as U+FFFD at the end, whether the
// program returns from main or ends without (after end_console_output).
int truncated_end(bool exits) {
  (void)platform::write_std(platform::StdStream::out, "end: \xE4\xB8");
  if (exits) {
    platform::end_console_output();
    std::_Exit(0);
  }
  return 0;
}

// Text written in pieces that split UTF-8 sequences, and one invalid byte.
int split_text() {
  for (const char* piece :
       {"split: ", "\xC3", "\xA9\xE4", "\xB8", "\xAD\xF0\x9F\x98", "\x80", " bad: \xFF", "|\n"}) {
    platform::Status s = platform::write_std(platform::StdStream::out, piece);
    if (!s) say("write failed: " + s.error().describe());
  }
  return 0;
}

// ---------------------------------------------------------------- arguments

int arguments(const std::wstring& hook_chain, const std::wstring& vorn) {
  {
    Captured c = run_captured(quoted(hook_chain) + L" --list a\xD800z");
    expect(c.code == 101u, "unpaired surrogate: status 101");
    expect(contains(c.err, "thread 'main' ("), "unpaired surrogate: failure report for main");
    expect(contains(c.err, "an operation that must succeed returned an error: \"a\\uD800z\"\n"),
           "unpaired surrogate: the raw form on standard error");
    expect(c.out.empty(), "unpaired surrogate: nothing on standard output");
    if (failures) say("standard error was: " + c.err);
  }
  {
    // é is in the ANSI code page, where it would become one byte that is not
    // UTF-8 and stop the runner; as UTF-8 it is a filter that matches nothing.
    Captured c = run_captured(quoted(hook_chain) + L" --list \x00E9");
    expect(c.code == 0u, "filter \xC3\xA9: status 0");
    expect(c.out == "0 tests, 0 benchmarks\n", "filter \xC3\xA9: selects nothing");
    if (c.code != 0u) say("standard error was: " + c.err);
  }
  {
    Captured c = run_captured(quoted(hook_chain) + L" --list --exact hook_idle_sets_idle_ready");
    expect(c.code == 0u, "whole test name: status 0");
    expect(c.out == "hook_idle_sets_idle_ready: test\n\n1 test, 0 benchmarks\n",
           "whole test name: selects it");
  }
  {
    Captured c = run_captured(quoted(vorn) + L" \x00E9\x4E2D\xD83D\xDE00");
    expect(c.code == 2u, "vorn with an unknown non-ASCII command: status 2");
    expect(contains(c.err, "vorn: unknown command \"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"\n"),
           "vorn reads its command as UTF-8 from the UTF-16 command line");
  }
  return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- settings

// A setting that is not valid Unicode counts as absent: a failing test's
// report then carries the note instead of a backtrace.
int settings(const std::wstring& sample) {
  ::SetEnvironmentVariableW(L"HOOK_SAMPLE_REGISTRY", L"mixed");
  ::SetEnvironmentVariableW(L"HOOKRUN_BACKTRACE", L"full\xD800");
  Captured c = run_captured(quoted(sample) + L" --test-threads 1");
  expect(c.code == 101u, "unpaired surrogate in the backtrace setting: status 101");
  expect(contains(c.out, "note: run with `HOOKRUN_BACKTRACE=1`"),
         "unpaired surrogate in the backtrace setting: the note");
  expect(!contains(c.out, "stack backtrace:"),
         "unpaired surrogate in the backtrace setting: no backtrace");
  if (failures) say("standard output was: " + c.out);
  return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- thread names

// A debugger shows a thread by its description: a test's thread carries the
// test's name, non-ASCII characters included.
int thread_name() {
  using GetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto get_description = reinterpret_cast<GetDescriptionFn>(reinterpret_cast<void (*)()>(
      kernel ? ::GetProcAddress(kernel, "GetThreadDescription") : nullptr));
  if (!get_description) {
    say("skipped: this system has no thread descriptions");
    return 0;
  }
  std::wstring seen;
  auto spawned = platform::spawn_thread("caf\xC3\xA9_test", 0, [&] {
    PWSTR description = nullptr;
    if (SUCCEEDED(get_description(::GetCurrentThread(), &description)) && description) {
      seen = description;
      ::LocalFree(description);
    }
  });
  if (spawned) spawned.value().join();
  expect(seen == L"caf\x00E9_test", "the thread's description is the name it was started with");
  return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- standard input

// A zero-length write into a pipe reaches its reader as a read of 0 bytes,
// which is not the end of the input: that comes when the writer closes its
// end. The child reads its input with the platform's read_stdin and prints
// it. Wine 8 does not pass a zero-length write on, so there this holds
// either way; it stands for Windows.
int stdin_zero_write() {
  SECURITY_ATTRIBUTES sa = inheritable();
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &sa, 0)) {
    say("CreatePipe failed with " + std::to_string(::GetLastError()));
    return 1;
  }
  ::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  TempFile out;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = read_end;
  si.hStdOutput = out.handle();
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring line = quoted(self_path()) + L" read-stdin";
  const BOOL started =
      ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  ::CloseHandle(read_end);
  if (!started) {
    say("CreateProcessW failed with " + std::to_string(::GetLastError()));
    ::CloseHandle(write_end);
    return 1;
  }
  DWORD written = 0;
  const bool wrote = ::WriteFile(write_end, "a", 1, &written, nullptr) &&
                     ::WriteFile(write_end, "", 0, &written, nullptr) &&
                     ::WriteFile(write_end, "b", 1, &written, nullptr);
  ::CloseHandle(write_end);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  expect(wrote, "the three writes into the pipe");
  expect(code == 0, "the child read its input");
  expect(out.contents() == "ab",
         "the input read past the zero-length write, got: " + out.contents());
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_process();
  platform::init_args(argc, argv);
  const std::vector<std::string>& args = platform::args();
  const std::string mode = args.size() > 1 ? args[1] : "";
  if (mode == "is-terminal")
    return platform::stdout_is_terminal() ? is_terminal_code : not_terminal_code;
  if (mode == "terminal-table") return terminal_table();
  if (mode == "terminal-console") return terminal_console();
  if (mode == "split-text") return split_text();
  if (mode == "truncated-end") return truncated_end(false);
  if (mode == "truncated-exit") return truncated_end(true);
  if (mode == "thread-name") return thread_name();
  if (mode == "stdin-zero-write") return stdin_zero_write();
  if (mode == "read-stdin") {
    auto in = platform::read_stdin();
    if (!in) return 3;
    return platform::write_std(platform::StdStream::out, in.value()) ? 0 : 4;
  }
  const std::wstring hook_chain = widen(HOOK_CHAIN_EXE);
  if (mode == "console-attribute") return console_attribute(hook_chain);
  if (mode == "colour-to-file") return colour_to_file(hook_chain);
  if (mode == "arguments") return arguments(hook_chain, widen(VORN_EXE_PATH));
  if (mode == "escapes") return escapes(hook_chain, widen(SAMPLE_SUITE_EXE));
  if (mode == "settings") return settings(widen(SAMPLE_SUITE_EXE));
  say("usage: console_helper is-terminal|terminal-table|terminal-console|split-text|truncated-end|"
      "truncated-exit|thread-name|stdin-zero-write|read-stdin|console-attribute|colour-to-file|"
      "arguments|escapes|settings");
  return 2;
}
