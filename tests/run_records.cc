#include "tests/run_records.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "runner/reports/json_escape.h"

namespace suite {
namespace {

struct Recording {
  std::string dir;
  unsigned runs = 0;
  std::optional<std::string> failure;
};

// Keyed by the home's path; a test thread records only its own homes.
struct Recordings {
  std::mutex lock;
  std::map<std::string, Recording> by_home;
};

// Never destroyed: test threads cut short by fail fast may still record
// while the process exits.
Recordings& recordings() {
  static Recordings* const instance = new Recordings;
  return *instance;
}

std::string quoted(std::string_view text) {
  std::string q = "\"";
  runner::append_json_escaped(q, text, runner::JsonDel::keep);
  q += '"';
  return q;
}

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

std::string seconds_text(std::chrono::nanoseconds d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(d).count());
  return text;
}

platform::Status write_record(const std::string& dir, const RunRecord& run) {
  const auto file = [&](const char* name, std::string_view bytes) {
    return platform::write_file(platform::join_path(dir, name), bytes);
  };
  if (auto made = platform::create_dir(dir); !made) return made;
  if (auto s = file("command.txt", describe_command(run.command)); !s) return s;
  if (auto s = file("stdin", run.input); !s) return s;
  std::string result;
  if (run.output) {
    if (auto s = file("stdout", run.output->out); !s) return s;
    if (auto s = file("stderr", run.output->err); !s) return s;
    result = run.output->code ? "exit code: " + std::to_string(*run.output->code) + "\n"
                              : std::string("exit code: none (ended by a signal)\n");
  } else {
    result = "failure: " + run.failure + "\n(the outputs are not kept for a run that failed)\n";
  }
  result += "duration: " + seconds_text(run.duration) + " s\n";
  if (!run.outlived.empty()) result += "left running (ended): " + run.outlived + "\n";
  if (auto s = file("result.txt", result); !s) return s;
  if (platform::path_separator() == '/')
    return file("replay.sh", replay_sh(run.command, platform::join_path(dir, "stdin")));
  const CmdReplay replay = replay_cmd(run.command);
  for (const auto& [name, bytes] : replay.files) {
    if (auto s = file(name.c_str(), bytes); !s) return s;
  }
  return file("replay.cmd", replay.script);
}

}  // namespace

std::string records_dir_for(const std::string& home) { return home + ".runs"; }

void start_recording(const std::string& home, const std::string& dir) {
  Recordings& r = recordings();
  std::lock_guard<std::mutex> guard(r.lock);
  r.by_home[home] = Recording{dir, 0, std::nullopt};
}

void stop_recording(const std::string& home) noexcept {
  Recordings& r = recordings();
  std::lock_guard<std::mutex> guard(r.lock);
  r.by_home.erase(home);
}

void record_run(const std::string& home, const RunRecord& run) {
  std::string dir;
  {
    Recordings& r = recordings();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.by_home.find(home);
    if (it == r.by_home.end()) return;
    dir = platform::join_path(it->second.dir, std::to_string(++it->second.runs));
  }
  platform::Status written = write_record(dir, run);
  if (written) return;
  Recordings& r = recordings();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.by_home.find(home);
  if (it != r.by_home.end() && !it->second.failure) it->second.failure = written.error().describe();
}

std::optional<std::string> recording_failure(const std::string& home) {
  Recordings& r = recordings();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.by_home.find(home);
  if (it == r.by_home.end()) return std::nullopt;
  return it->second.failure;
}

std::string describe_command(const platform::Command& command) {
  std::string text = "program: " + quoted(command.program) + "\n";
  for (std::size_t i = 0; i < command.args.size(); ++i)
    text += "argument " + std::to_string(i + 1) + ": " + quoted(command.args[i]) + "\n";
  for (const auto& [name, value] : command.env)
    text += "variable " + quoted(name) + ": " + quoted(value) + "\n";
  return text;
}

std::string replay_sh(const platform::Command& command, const std::string& stdin_path) {
  std::string script =
      "#!/bin/sh\n"
      "# Runs the tool again with the arguments, variables and input of this\n"
      "# run, against the kept home, and exits with the tool's code.\n";
  for (const auto& [name, value] : command.env) {
    script += "export ";
    script += name;
    script += '=';
    script += sh_word(value);
    script += '\n';
  }
  script += "exec ";
  script += sh_word(command.program);
  for (const std::string& arg : command.args) {
    script += ' ';
    script += sh_word(arg);
  }
  script += " <";
  script += sh_word(stdin_path);
  script += '\n';
  return script;
}

std::string windows_command_line(const std::string& program, const std::vector<std::string>& args) {
  // The program name is parsed without escapes: up to the closing quote.
  std::string line = "\"";
  line += program;
  line += '"';
  for (const std::string& arg : args) {
    line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    // Backslashes are literal except before a quote, where each is doubled.
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

CmdReplay replay_cmd(const platform::Command& command) {
  const std::string line = windows_command_line(command.program, command.args);
  bool readable = line.find_first_of("\r\n") == std::string::npos;
  for (const auto& [name, value] : command.env)
    readable = readable && (name + value).find_first_of("\r\n") == std::string::npos;
  CmdReplay replay;
  std::string& s = replay.script;
  s = "@echo off\r\n"
      "rem Runs the tool again with the arguments, variables and input of this\r\n"
      "rem run, against the kept home, and exits with the tool's code.\r\n";
  if (!readable) {
    s += "echo This run cannot be replayed from cmd: a line break in an argument or variable.\r\n"
         "exit /b 125\r\n";
    return replay;
  }
  // Every value comes from a file through set /p, which takes it as it is;
  // the names are the suite's own. Expanded late (!name!), a value is never
  // parsed by cmd. Each file ends its line: Wine's set /p drops the last
  // character of a line without an end.
  s += "setlocal DisableDelayedExpansion\r\n"
       "pushd \"%~dp0\"\r\n";
  for (std::size_t i = 0; i < command.env.size(); ++i) {
    const std::string file = "variable" + std::to_string(i + 1);
    replay.files.emplace_back(file, command.env[i].second + "\r\n");
    s += "set \"" + command.env[i].first + "=\"\r\n";
    s += "set /p \"" + command.env[i].first + "=\" <" + file + "\r\n";
  }
  replay.files.emplace_back("command_line", line + "\r\n");
  s += "set \"HOOKRUN_REPLAY_LINE=\"\r\n"
       "set /p \"HOOKRUN_REPLAY_LINE=\" <command_line\r\n"
       "setlocal EnableDelayedExpansion\r\n"
       "!HOOKRUN_REPLAY_LINE! <stdin\r\n"
       "exit /b !errorlevel!\r\n";
  return replay;
}

}  // namespace suite
