// What hook-check prints for the agent host.
#pragma once

#include <string>
#include <vector>

#include "tools/vorn/spool.h"

namespace vorn {

// One JSON line: {"hookSpecificOutput":{"hookEventName":"UserPromptSubmit",
// "additionalContext":"<vorn_messages>...</vorn_messages>"}}, with a line
// feed at the end. Senders and bodies are escaped as XML text inside the
// block, so a message cannot end the block early; bytes that are not UTF-8
// become U+FFFD.
std::string hook_output(const std::vector<SpoolMessage>& messages);

}  // namespace vorn
