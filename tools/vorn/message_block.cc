/*
 * Renders spool messages, in the order given, as one tagged block inside a single line of JSON.
 * Text is escaped twice: first for the tags, then by dump for JSON, which also turns the block's
 * newlines into \n.
 */
#include "tools/vorn/message_block.h"

#include <nlohmann/json.hpp>

namespace vorn {
namespace {

// Text content needs &, < and > escaped; an attribute value also ".
void append_escaped(std::string& out, const std::string& text, bool attribute) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A quote would end the from attribute early, but is harmless in a body.
      case '"': out += attribute ? "&quot;" : "\""; break;
      default: out += c;
    }
  }
}

}  // namespace

std::string hook_output(const std::vector<SpoolMessage>& messages) {
  std::string block = "<vorn_messages>\n";
  for (const auto& message : messages) {
    block += "<message from=\"";
    append_escaped(block, message.from, true);
    block += "\">";
    append_escaped(block, message.body, false);
    block += "</message>\n";
  }
  block += "</vorn_messages>";

  nlohmann::ordered_json hook;
  hook["hookEventName"] = "UserPromptSubmit";
  hook["additionalContext"] = std::move(block);
  nlohmann::ordered_json output;
  output["hookSpecificOutput"] = std::move(hook);
  // Invalid UTF-8 becomes the replacement character; the default handler would throw.
  return output.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vorn
