#include "tests/run_records.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "runner/core/json_escape.h"

namespace suite {
namespace {

struct Recording {
  // The records folder, made and held by the suite: every record in it is
  // created exclusively, relative to it, never through a link.
  platform::OwnedDir dir;
  unsigned runs = 0;
  // The current run's folder, from begin_run to record_run; none when it
  // could not be made.
  std::optional<platform::OwnedDir> run_dir;
  // What begin_run found of the home, for the run's result.txt.
  std::string home_note;
  std::optional<std::string> failure;
};

// Keyed by the home's path; a test thread records only its own homes, so
// once found under the lock an entry is used by that thread alone (the map's
// nodes stay where they are while other entries come and go).
struct Recordings {
  // Guards by_home and its entries. It is not held while files are written, so a slow write does
  // not block threads recording other homes.
  std::mutex lock;
  std::map<std::string, Recording> by_home;
};

// Never destroyed: test threads cut short by fail fast may still record
// while the process exits.
Recordings& recordings() {
  static Recordings* const instance = new Recordings;
  return *instance;
}

bool on_windows() { return platform::path_separator() == '\\'; }

// A line of a file that cmd reads with set /p: Wine's set /p drops the last
// character of a line without an end.
std::string line_of(const std::string& text) { return text + (on_windows() ? "\r\n" : "\n"); }

std::string quoted(std::string_view text) {
  std::string q = "\"";
  runner::append_json_escaped(q, text, runner::JsonDel::keep);
  q += '"';
  return q;
}

// The part of `value` after the home when it is the home or lies inside
// it (the path's separator `sep` follows the home); none otherwise.
std::optional<std::string> below_home(const std::string& value, const std::string& home, char sep) {
  if (home.empty() || !value.starts_with(home)) return std::nullopt;
  if (value.size() > home.size() && value[home.size()] != sep) return std::nullopt;
  return value.substr(home.size());
}

// Rounds to three decimals: 1234567890 ns gives 1.235. A 64-bit nanosecond count has at most ten
// digits before the point, so 32 characters are enough.
std::string seconds_text(std::chrono::nanoseconds d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(d).count());
  return text;
}

Recording* find_recording(const std::string& home) {
  Recordings& r = recordings();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.by_home.find(home);
  return it == r.by_home.end() ? nullptr : &it->second;
}

// Writes every file it is given, and answers with the first that failed:
// a file the tool made first stops only itself.
class Writer {
 public:
  explicit Writer(const platform::OwnedDir& dir) : dir_(dir) {}
  void file(const std::string& name, std::string_view bytes, bool executable = false) {
    remember(dir_.write_new_file(name, bytes, executable));
  }
  void remember(platform::Status status) {
    if (!status && !first_) first_ = std::move(status).error();
  }
  platform::Status status() const {
    if (first_) return *first_;
    return {};
  }

 private:
  const platform::OwnedDir& dir_;
  std::optional<platform::Error> first_;
};

// What the run wrote to one stream before the suite ended it: all of it when
// it is small, else the first and the last bytes, in `name` and name.last.
void keep_partial(Writer& w, const std::string& name, const char* label, std::string_view bytes,
                  std::uint64_t read, std::string& result) {
  result += std::string(label) + ": " + std::to_string(read) + " bytes read";
  if (bytes.size() != read) result += ", " + std::to_string(bytes.size()) + " kept";
  if (bytes.size() <= 2 * partial_kept) {
    result += (bytes.size() == read ? ", all in " : ", in ") + name + "\n";
    w.file(name, bytes);
    return;
  }
  result += "; the first " + std::to_string(partial_kept) + " in " + name + ", the last " +
            std::to_string(partial_kept) + " in " + name + ".last\n";
  w.file(name, bytes.substr(0, partial_kept));
  w.file(name + ".last", bytes.substr(bytes.size() - partial_kept));
}

// The status a replay script exits with when the tool ends as it did: its
// code, or on POSIX 128 and the signal, as sh gives it.
std::optional<std::string> replay_status(const platform::ChildOutput& out) {
  if (out.code) return std::to_string(*out.code);
  if (out.signal) return std::to_string(128 + *out.signal);
  return std::nullopt;
}

platform::Status write_record(const platform::OwnedDir& dir, const std::string& home,
                              const std::string& home_note, const RunRecord& run) {
  Writer w(dir);
  w.file("command.txt", describe_command(run.command));
  w.file("stdin", run.input);
  std::string result;
  if (run.output) {
    w.file("stdout", run.output->out);
    w.file("stderr", run.output->err);
    const std::string code =
        run.output->code ? std::to_string(*run.output->code) : std::string("none");
    result = "exit code: " + code + "\n";
    // A signal, or an exception code, is named.
    const std::string end = platform::describe_end(*run.output);
    if (end != "exit code " + code) result += "how it ended: " + end + "\n";
    if (const auto status = replay_status(*run.output)) w.file("status", line_of(*status));
  } else {
    result = "failure: " + run.failure + "\n";
    if (run.failed && run.failed->stage != platform::ProcessStage::spawn) {
      const platform::ChildOutput& partial = run.failed->partial;
      keep_partial(w, "stdout", "standard output", partial.out, run.failed->read[0], result);
      keep_partial(w, "stderr", "standard error", partial.err, run.failed->read[1], result);
    }
  }
  result += "duration: " + seconds_text(run.duration) + " s\n";
  if (!run.outlived.empty()) result += "left running (ended): " + run.outlived + "\n";
  result += home_note;
  w.file("result.txt", result);
  if (!on_windows()) {
    w.file("replay.sh", replay_sh(run.command, home), true);
    return w.status();
  }
  const CmdReplay replay = replay_cmd(run.command, home);
  for (const auto& [name, bytes] : replay.files) w.file(name, bytes);
  w.file("replay.cmd", replay.script);
  return w.status();
}

// Copies `home` into the run folder `dir` as home_before, within bounds;
// returns the lines of result.txt that say what was copied.
std::string copy_home(const std::string& home, const platform::OwnedDir& dir) {
  const std::string label = "home as the run began: ";
  auto copied =
      platform::copy_tree(home, dir, "home_before", {home_copy_max_bytes, home_copy_max_entries});
  if (!copied) return label + "not copied: " + copied.error().describe() + "\n";
  const platform::CopyReport& report = copied.value();
  if (!report.stopped.empty())
    return label + "not copied, past its bound: " + report.stopped + "\n";
  std::string note = label + "in home_before (" + std::to_string(report.entries) + " entries, " +
                     std::to_string(report.bytes) + " bytes)\n";
  constexpr std::size_t shown = 20;
  for (std::size_t i = 0; i < report.not_copied.size() && i < shown; ++i)
    note += "  not copied: " + report.not_copied[i].path + ": " + report.not_copied[i].why + "\n";
  if (report.not_copied.size() > shown)
    note += "  and " + std::to_string(report.not_copied.size() - shown) + " more not copied\n";
  return note;
}

// The scripts beside the numbered folders.
platform::Status write_whole_test_replay(const platform::OwnedDir& dir) {
  Writer w(dir);
  if (!on_windows()) {
    w.file("replay_all.sh", replay_all_sh(), true);
  } else {
    w.file("same_bytes.js", same_bytes_js());
    w.file("replay_all.cmd", replay_all_cmd());
  }
  return w.status();
}

}  // namespace

// Single quotes in sh know no escape, so a quote in the text closes the word, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', still one word.
std::string sh_word(std::string_view text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  word += '\'';
  return word;
}

std::string records_dir_for(const std::string& home) { return home + ".runs"; }

void start_recording(const std::string& home, platform::OwnedDir dir) {
  const platform::Status scripts = write_whole_test_replay(dir);
  Recordings& r = recordings();
  std::lock_guard<std::mutex> guard(r.lock);
  r.by_home.erase(home);
  Recording& rec =
      r.by_home.emplace(home, Recording{std::move(dir), 0, std::nullopt, {}, std::nullopt})
          .first->second;
  if (!scripts) rec.failure = scripts.error().describe();
}

void stop_recording(const std::string& home) noexcept {
  Recordings& r = recordings();
  std::lock_guard<std::mutex> guard(r.lock);
  r.by_home.erase(home);
}

unsigned begin_run(const std::string& home) {
  Recording* rec = find_recording(home);
  if (!rec) return 0;
  const unsigned number = ++rec->runs;
  rec->run_dir.reset();
  rec->home_note.clear();
  auto made = rec->dir.create_dir(std::to_string(number));
  if (!made) {
    if (!rec->failure) rec->failure = made.error().describe();
    return number;
  }
  rec->run_dir = std::move(made).value();
  rec->home_note = copy_home(home, *rec->run_dir);
  return number;
}

void record_run(const std::string& home, unsigned number, const RunRecord& run) {
  if (number == 0) return;
  Recording* rec = find_recording(home);
  if (!rec || !rec->run_dir || rec->runs != number) return;
  const platform::Status written = write_record(*rec->run_dir, home, rec->home_note, run);
  if (!written && !rec->failure) rec->failure = written.error().describe();
  rec->run_dir.reset();
  rec->home_note.clear();
}

std::optional<std::string> recording_failure(const std::string& home) {
  const Recording* rec = find_recording(home);
  if (!rec) return std::nullopt;
  return rec->failure;
}

std::string describe_command(const platform::Command& command) {
  std::string text = "program: " + quoted(command.program) + "\n";
  for (std::size_t i = 0; i < command.args.size(); ++i)
    text += "argument " + std::to_string(i + 1) + ": " + quoted(command.args[i]) + "\n";
  for (const auto& [name, value] : command.env)
    text += "variable " + quoted(name) + ": " + quoted(value) + "\n";
  return text;
}

std::string replay_sh(const platform::Command& command, const std::string& home) {
  std::string script =
      "#!/bin/sh\n"
      "# Runs the tool again with the arguments, variables and input of this\n"
      "# run, against a fresh copy of the home as it was when the run began\n"
      "# (the kept home is never changed), and exits with the tool's code.\n"
      "# Where the copy is goes to standard error. With HOOKRUN_REPLAY_HOME set\n"
      "# it runs against that folder as it is instead (replay_all.sh does so).\n"
      "here=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd) || exit 125\n"
      "if [ -n \"${HOOKRUN_REPLAY_HOME:-}\" ]; then\n"
      "  home=$HOOKRUN_REPLAY_HOME\n"
      "elif [ -d \"$here/home_before\" ]; then\n"
      "  home=$(mktemp -d \"${TMPDIR:-/tmp}/replay.XXXXXX\") || exit 125\n"
      "  cp -R \"$here/home_before/.\" \"$home\" || exit 125\n"
      "  echo \"replay: the home as this run began, copied to $home\" >&2\n"
      "else\n"
      "  echo \"replay: no copy of the home as this run began was kept (see result.txt)\" >&2\n"
      "  exit 125\n"
      "fi\n";
  for (const auto& [name, value] : command.env) {
    script += "export ";
    script += name;
    script += '=';
    if (const auto rest = below_home(value, home, '/')) {
      script += "\"$home\"";
      if (!rest->empty()) script += sh_word(*rest);
    } else {
      script += sh_word(value);
    }
    script += '\n';
  }
  script += "exec ";
  script += sh_word(command.program);
  for (const std::string& arg : command.args) {
    script += ' ';
    script += sh_word(arg);
  }
  script += " <\"$here/stdin\"\n";
  return script;
}

std::string replay_all_sh() {
  return "#!/bin/sh\n"
         "# Replays the test's runs in order on one fresh copy of the home as the\n"
         "# first run began, and compares each run's exit status and standard\n"
         "# output with its record. Exits 0 when every run matched; otherwise stops\n"
         "# at the first run that did not, says what differed, and exits 1.\n"
         "here=$(CDPATH= cd -- \"$(dirname -- \"$0\")\" && pwd) || exit 125\n"
         "if [ ! -d \"$here/1/home_before\" ]; then\n"
         "  echo \"replay_all: no copy of the home as run 1 began was kept (see 1/result.txt)\" "
         ">&2\n"
         "  exit 125\n"
         "fi\n"
         "work=$(mktemp -d \"${TMPDIR:-/tmp}/replay_all.XXXXXX\") || exit 125\n"
         "mkdir \"$work/home\" && cp -R \"$here/1/home_before/.\" \"$work/home\" || exit 125\n"
         "echo \"replay_all: the home as run 1 began, copied to $work/home;"
         " each run's standard output goes beside it\" >&2\n"
         "n=1\n"
         "while [ -d \"$here/$n\" ]; do\n"
         "  for part in result.txt stdout replay.sh; do\n"
         "    if [ ! -f \"$here/$n/$part\" ] || [ -L \"$here/$n/$part\" ]; then\n"
         "      echo \"run $n: not compared: its record is not whole (recording it failed)\"\n"
         "      exit 1\n"
         "    fi\n"
         "  done\n"
         "  if [ ! -f \"$here/$n/status\" ]; then\n"
         "    echo \"run $n: not compared: it did not end by itself:"
         " $(sed -n 1p \"$here/$n/result.txt\")\"\n"
         "    exit 1\n"
         "  fi\n"
         "  HOOKRUN_REPLAY_HOME=$work/home sh \"$here/$n/replay.sh\" >\"$work/$n.stdout\"\n"
         "  got=$?\n"
         "  want=$(cat \"$here/$n/status\")\n"
         "  if [ \"$got\" != \"$want\" ]; then\n"
         "    echo \"run $n: exit code $got, recorded $want\"\n"
         "    exit 1\n"
         "  fi\n"
         "  if ! cmp -s \"$work/$n.stdout\" \"$here/$n/stdout\"; then\n"
         "    echo \"run $n: standard output differs from its record:"
         " $work/$n.stdout against $here/$n/stdout\"\n"
         "    exit 1\n"
         "  fi\n"
         "  echo \"run $n: matched\"\n"
         "  n=$((n + 1))\n"
         "done\n"
         "# A later run whose folder is there means this one's could not be made.\n"
         "for later in \"$here\"/*; do\n"
         "  name=${later##*/}\n"
         "  case $name in '' | *[!0-9]*) continue ;; esac\n"
         "  if [ \"$name\" -gt \"$n\" ]; then\n"
         "    echo \"run $n: not compared: it has no record (recording it failed)\"\n"
         "    exit 1\n"
         "  fi\n"
         "done\n"
         "echo \"all $((n - 1)) runs matched\"\n";
}

std::string windows_command_line(const std::string& program, const std::vector<std::string>& args) {
  // The program name is parsed without escapes: up to the closing quote.
  return "\"" + program + "\"" + platform::windows_arguments(args);
}

namespace {

// (A message for standard error has its redirection first: after the text,
// cmd would write the blank before it too.)
// Makes a new folder in %TEMP% whose path is left in the variable `name`;
// jumps to `failed` after 100 names taken. Expansion is not delayed here, so
// a value's ! and ^ stay as they are; inside quotes no other byte of a path
// means anything to cmd.
std::string cmd_new_folder(const std::string& name, const std::string& stem,
                           const std::string& failed) {
  return "set /a HOOKRUN_REPLAY_TRY=0\r\n"
         ":pick_" +
         name +
         "\r\n"
         "set /a HOOKRUN_REPLAY_TRY+=1\r\n"
         "if %HOOKRUN_REPLAY_TRY% gtr 100 goto " +
         failed +
         "\r\n"
         "set \"" +
         name + "=%TEMP%\\" + stem +
         "-%RANDOM%%RANDOM%\"\r\n"
         "if exist \"%" +
         name + "%\" goto pick_" + name +
         "\r\n"
         "mkdir \"%" +
         name +
         "%\" 2>nul\r\n"
         "if not exist \"%" +
         name + "%\\\" goto pick_" + name + "\r\n";
}

// xcopy's status 1 is "no file to copy": a home of empty folders, no error.
std::string cmd_copy(const std::string& from, const std::string& to, const std::string& failed) {
  return "xcopy \"" + from + "\" \"" + to + "\\\" /e /i /h /k /q /y >nul\r\n" +
         "if errorlevel 2 goto " + failed + "\r\n";
}

}  // namespace

CmdReplay replay_cmd(const platform::Command& command, const std::string& home) {
  const std::string line = windows_command_line(command.program, command.args);
  bool readable = line.find_first_of("\r\n") == std::string::npos;
  for (const auto& [name, value] : command.env)
    readable = readable && (name + value).find_first_of("\r\n") == std::string::npos;
  CmdReplay replay;
  std::string& s = replay.script;
  s = "@echo off\r\n"
      "rem Runs the tool again with the arguments, variables and input of this\r\n"
      "rem run, against a fresh copy of the home as it was when the run began\r\n"
      "rem (the kept home is never changed), and exits with the tool's code.\r\n"
      "rem Where the copy is goes to standard error. With HOOKRUN_REPLAY_HOME set\r\n"
      "rem it runs against that folder as it is instead (replay_all.cmd does so).\r\n";
  if (!readable) {
    s += "echo This run cannot be replayed from cmd: a line break in an argument or variable.\r\n"
         "exit /b 125\r\n";
    return replay;
  }
  // Every value comes from a file through set /p, which takes it as it is;
  // the names are the suite's own. Expanded late (!name!), a value is never
  // parsed by cmd. Each file ends its line: Wine's set /p drops the last
  // character of a line without an end.
  s += "setlocal EnableExtensions DisableDelayedExpansion\r\n"
       "set \"HOOKRUN_REPLAY_HERE=%~dp0\"\r\n"
       "if defined HOOKRUN_REPLAY_HOME goto home_given\r\n"
       "if not exist \"%HOOKRUN_REPLAY_HERE%home_before\\\" goto no_copy\r\n";
  s += cmd_new_folder("HOOKRUN_REPLAY_COPY", "replay", "no_folder");
  s += cmd_copy("%HOOKRUN_REPLAY_HERE%home_before", "%HOOKRUN_REPLAY_COPY%", "no_folder");
  s += "setlocal EnableDelayedExpansion\r\n"
       ">&2 echo replay: the home as this run began, copied to !HOOKRUN_REPLAY_COPY!\r\n"
       "endlocal\r\n"
       "goto values\r\n"
       ":home_given\r\n"
       "set \"HOOKRUN_REPLAY_COPY=%HOOKRUN_REPLAY_HOME%\"\r\n"
       ":values\r\n";
  std::string assign;
  for (std::size_t i = 0; i < command.env.size(); ++i) {
    const auto& [name, value] = command.env[i];
    const std::string file = "variable" + std::to_string(i + 1);
    const std::string slot = "HOOKRUN_REPLAY_V" + std::to_string(i + 1);
    const auto rest = below_home(value, home, '\\');
    replay.files.emplace_back(file, (rest ? *rest : value) + "\r\n");
    s.append("set \"").append(slot).append("=\"\r\nset /p \"").append(slot);
    s.append("=\" <\"%HOOKRUN_REPLAY_HERE%").append(file).append("\"\r\n");
    assign.append("set \"").append(name).append("=");
    if (rest) assign += "!HOOKRUN_REPLAY_COPY!";
    assign.append("!").append(slot).append("!\"\r\n");
  }
  replay.files.emplace_back("command_line", line + "\r\n");
  s += "set \"HOOKRUN_REPLAY_LINE=\"\r\n"
       "set /p \"HOOKRUN_REPLAY_LINE=\" <\"%HOOKRUN_REPLAY_HERE%command_line\"\r\n"
       "setlocal EnableDelayedExpansion\r\n";
  s += assign;
  s += "!HOOKRUN_REPLAY_LINE! <\"!HOOKRUN_REPLAY_HERE!stdin\"\r\n"
       "exit /b !errorlevel!\r\n"
       ":no_copy\r\n"
       ">&2 echo replay: no copy of the home as this run began was kept (see result.txt)\r\n"
       "exit /b 125\r\n"
       ":no_folder\r\n"
       ">&2 echo replay: no fresh copy of the home could be made in %%TEMP%%\r\n"
       "exit /b 125\r\n";
  return replay;
}

std::string replay_all_cmd() {
  std::string s =
      "@echo off\r\n"
      "rem Replays the test's runs in order on one fresh copy of the home as the\r\n"
      "rem first run began, and compares each run's exit code and standard output\r\n"
      "rem with its record. Exits 0 when every run matched; otherwise stops at the\r\n"
      "rem first run that did not, says what differed, and exits 1.\r\n"
      "setlocal EnableExtensions DisableDelayedExpansion\r\n"
      "set \"HOOKRUN_REPLAY_ALL=%~dp0\"\r\n"
      "if not exist \"%HOOKRUN_REPLAY_ALL%1\\home_before\\\" goto no_copy\r\n";
  s += cmd_new_folder("HOOKRUN_REPLAY_WORK", "replay_all", "no_folder");
  s += "mkdir \"%HOOKRUN_REPLAY_WORK%\\home\"\r\n";
  s += cmd_copy("%HOOKRUN_REPLAY_ALL%1\\home_before", "%HOOKRUN_REPLAY_WORK%\\home", "no_folder");
  s +=
      "setlocal EnableDelayedExpansion\r\n"
      "set \"HOOKRUN_REPLAY_HOME=!HOOKRUN_REPLAY_WORK!\\home\"\r\n"
      ">&2 echo replay_all: the home as run 1 began, copied to !HOOKRUN_REPLAY_HOME!;"
      " each run's standard output goes beside it\r\n"
      "set /a HOOKRUN_REPLAY_N=1\r\n"
      ":next\r\n"
      "set \"HOOKRUN_REPLAY_RUN=!HOOKRUN_REPLAY_ALL!!HOOKRUN_REPLAY_N!\"\r\n"
      "if not exist \"!HOOKRUN_REPLAY_RUN!\\\" goto all_matched\r\n"
      "for %%F in (result.txt stdout replay.cmd) do if not exist \"!HOOKRUN_REPLAY_RUN!\\%%F\""
      " goto not_whole\r\n"
      "if not exist \"!HOOKRUN_REPLAY_RUN!\\status\" goto not_ended\r\n"
      "set \"HOOKRUN_REPLAY_WANT=\"\r\n"
      "set /p \"HOOKRUN_REPLAY_WANT=\" <\"!HOOKRUN_REPLAY_RUN!\\status\"\r\n"
      "set \"HOOKRUN_REPLAY_OUT=!HOOKRUN_REPLAY_WORK!\\!HOOKRUN_REPLAY_N!.stdout\"\r\n"
      "call \"!HOOKRUN_REPLAY_RUN!\\replay.cmd\" >\"!HOOKRUN_REPLAY_OUT!\"\r\n"
      "set \"HOOKRUN_REPLAY_GOT=!errorlevel!\"\r\n"
      "if not \"!HOOKRUN_REPLAY_GOT!\"==\"!HOOKRUN_REPLAY_WANT!\" goto code_differs\r\n"
      "cscript //nologo \"!HOOKRUN_REPLAY_ALL!same_bytes.js\" \"!HOOKRUN_REPLAY_OUT!\""
      " \"!HOOKRUN_REPLAY_RUN!\\stdout\"\r\n"
      "if errorlevel 1 goto output_differs\r\n"
      "echo run !HOOKRUN_REPLAY_N!: matched\r\n"
      "set /a HOOKRUN_REPLAY_N+=1\r\n"
      "goto next\r\n"
      ":all_matched\r\n"
      "rem A later run whose folder is there means this one's could not be made.\r\n"
      "for /d %%D in (\"!HOOKRUN_REPLAY_ALL!*\") do if %%~nxD gtr !HOOKRUN_REPLAY_N! goto "
      "no_record\r\n"
      "set /a HOOKRUN_REPLAY_N-=1\r\n"
      "echo all !HOOKRUN_REPLAY_N! runs matched\r\n"
      "exit /b 0\r\n"
      ":not_whole\r\n"
      "echo run !HOOKRUN_REPLAY_N!: not compared: its record is not whole (recording it failed)\r\n"
      "exit /b 1\r\n"
      ":no_record\r\n"
      "echo run !HOOKRUN_REPLAY_N!: not compared: it has no record (recording it failed)\r\n"
      "exit /b 1\r\n"
      ":not_ended\r\n"
      "set \"HOOKRUN_REPLAY_WHY=\"\r\n"
      "set /p \"HOOKRUN_REPLAY_WHY=\" <\"!HOOKRUN_REPLAY_RUN!\\result.txt\"\r\n"
      "echo run !HOOKRUN_REPLAY_N!: not compared: it did not end by itself: "
      "!HOOKRUN_REPLAY_WHY!\r\n"
      "exit /b 1\r\n"
      ":code_differs\r\n"
      "echo run !HOOKRUN_REPLAY_N!: exit code !HOOKRUN_REPLAY_GOT!, recorded "
      "!HOOKRUN_REPLAY_WANT!\r\n"
      "exit /b 1\r\n"
      ":output_differs\r\n"
      "echo run !HOOKRUN_REPLAY_N!: standard output differs from its record:"
      " !HOOKRUN_REPLAY_OUT! against !HOOKRUN_REPLAY_RUN!\\stdout\r\n"
      "exit /b 1\r\n"
      ":no_copy\r\n"
      ">&2 echo replay_all: no copy of the home as run 1 began was kept (see 1\\result.txt)\r\n"
      "exit /b 125\r\n"
      ":no_folder\r\n"
      ">&2 echo replay_all: no fresh copy of the home could be made in %%TEMP%%\r\n"
      "exit /b 125\r\n";
  return s;
}

// Wine's fc compares nothing (it reports every pair the same), so the
// comparison is a script of the Windows Script Host, which Wine has too.
std::string same_bytes_js() {
  return "// Exits 0 when the two files hold the same bytes, 1 when they do not,\r\n"
         "// 2 when one cannot be read. Each byte is read as a character of the\r\n"
         "// system's code page: files of one size whose texts are equal hold\r\n"
         "// equal bytes wherever that page gives each byte a character of its own.\r\n"
         "var fso = new ActiveXObject(\"Scripting.FileSystemObject\");\r\n"
         "function read(path) {\r\n"
         "  var size = fso.GetFile(path).Size;\r\n"
         "  if (size == 0) return \"\";\r\n"
         "  var stream = fso.OpenTextFile(path, 1, false, 0);\r\n"
         "  var text = stream.Read(size);\r\n"
         "  stream.Close();\r\n"
         "  return text;\r\n"
         "}\r\n"
         "var status = 2;\r\n"
         "try {\r\n"
         "  var a = WScript.Arguments(0), b = WScript.Arguments(1);\r\n"
         "  status = fso.GetFile(a).Size == fso.GetFile(b).Size && read(a) === read(b) ? 0 : 1;\r\n"
         "} catch (e) {\r\n"
         "  WScript.Echo(\"same_bytes: \" + e.message);\r\n"
         "}\r\n"
         "WScript.Quit(status);\r\n";
}

}  // namespace suite
