// deliver AGENT SENDER: stores the body from standard input in the agent's
// spool and raises its .has-messages flag.
#include "tools/vorn/commands.h"
#include "tools/vorn/data_dir.h"
#include "tools/vorn/diag.h"
#include "tools/vorn/files.h"
#include "tools/vorn/ids.h"
#include "tools/vorn/input.h"
#include "tools/vorn/perch.h"
#include "tools/vorn/spool.h"

namespace vorn {

int deliver(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    say("usage: vorn deliver AGENT SENDER (message body on standard input)");
    return 2;
  }
  const std::string& agent = args[0];
  const std::string& sender = args[1];
  if (!valid_id(agent)) {
    say("invalid agent id " + vorn::quoted(agent));
    return 2;
  }
  if (!valid_id(sender)) {
    say("invalid sender id " + vorn::quoted(sender));
    return 2;
  }
  auto data = data_dir();
  if (!data) return 2;
  const std::string perch = platform::join_path(vornery_dir(*data), agent);
  if (!is_directory(perch)) {
    say("no perch for agent " + vorn::quoted(agent));
    return 2;
  }

  auto body = platform::read_stdin();
  if (!body) {
    say("cannot read the message body", body.error());
    return 1;
  }

  const std::string path = platform::join_path(perch, spool_file);
  auto opened = Spool::open(path, /*create=*/true);
  if (!opened) {
    say("cannot open the spool", opened.error());
    return 1;
  }
  Spool& spool = opened.value();
  if (auto made = spool.ensure_table(); !made) {
    say("cannot prepare the spool", made.error());
    return 1;
  }
  if (auto stored = spool.insert(sender, body.value(), unix_now(), 0); !stored) {
    say("cannot store the message", stored.error());
    return 1;
  }
  // Raised only after the row is committed, so a hook-check that sees the
  // flag also sees the row.
  if (auto flagged = platform::write_file(platform::join_path(perch, has_messages_marker), "");
      !flagged) {
    say("message stored, but cannot raise the flag", flagged.error());
    return 1;
  }
  return 0;
}

}  // namespace vorn
