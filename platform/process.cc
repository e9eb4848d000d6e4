// Checks made on a command before it is started, and the quoting of a
// Windows command line.
#include "platform/process_internal.h"

#include <cstdio>

#include "platform/process.h"

namespace platform::detail {
namespace {

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// In double quotes, `"` and `\` escaped, control characters as \xNN, so the
// NUL and what surrounds it can be seen.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::optional<Error> nul_in_command(const Command& cmd, const char* call) {
  const auto refused = [&](std::string path, std::string why) {
    return Error{ErrorKind::other, call, std::move(path), 0, std::move(why)};
  };
  if (holds_nul(cmd.program))
    return refused(quoted(cmd.program), "the program's path holds a NUL byte");
  // Numbered as the child counts them: argument 1 follows the program.
  for (std::size_t i = 0; i < cmd.args.size(); ++i) {
    if (holds_nul(cmd.args[i]))
      return refused(cmd.program, "argument " + std::to_string(i + 1) +
                                      " holds a NUL byte: " + quoted(cmd.args[i]));
  }
  for (const auto& [name, value] : cmd.env) {
    if (holds_nul(name))
      return refused(cmd.program, "the name of variable " + quoted(name) + " holds a NUL byte");
    if (holds_nul(value))
      return refused(cmd.program, "the value of variable " + quoted(name) + " holds a NUL byte");
  }
  return std::nullopt;
}

}  // namespace platform::detail

namespace platform {

std::string windows_arguments(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    // The closing quote's run of backslashes is doubled too.
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace platform
