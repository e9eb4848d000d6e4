// vorn: a small message tool for coding agents. One perch per agent under
// the data directory; deliver queues a message, hook-check hands waiting
// messages to the agent host, hook-idle marks the agent idle.
#include <exception>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/vorn/commands.h"
#include "tools/vorn/diag.h"

namespace {

constexpr const char* usage =
    "usage: vorn <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  hook-check             hook payload on standard input; print waiting messages\n"
    "                         for the agent host and mark the agent busy\n"
    "  hook-idle              hook payload on standard input; mark the agent idle\n"
    "  deliver AGENT SENDER   queue the message on standard input for AGENT\n"
    "\n"
    "The data directory is QEV_HOME, or .qev in HOME (USERPROFILE when HOME is unset).\n";

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    (void)platform::write_std(platform::StdStream::err, usage);
    return 2;
  }
  const std::string& command = args[1];
  if (command == "hook-check") return vorn::hook_check();
  if (command == "hook-idle") return vorn::hook_idle();
  if (command == "deliver") return vorn::deliver({args.begin() + 2, args.end()});
  if (command == "help" || command == "--help" || command == "-h") {
    (void)platform::write_std(platform::StdStream::out, usage);
    return 0;
  }
  vorn::say("unknown command " + vorn::quoted(command));
  (void)platform::write_std(platform::StdStream::err, usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_process();
  platform::init_args(argc, argv);
  const std::vector<std::string>& args = platform::args();
  const bool hook = args.size() >= 2 && (args[1] == "hook-check" || args[1] == "hook-idle");
  try {
    return run(args);
  } catch (const std::exception& e) {
    vorn::say(std::string("internal error: ") + e.what());
  } catch (...) {
    vorn::say("internal error");
  }
  // A hook run must never fail the host's hook.
  return hook ? 0 : 1;
}
