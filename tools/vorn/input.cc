/*
 * Extracts the session id from a JSON payload, read whole from standard input, which a run can
 * therefore consume only once.
 */
#include "tools/vorn/input.h"

#include <nlohmann/json.hpp>

#include "tools/vorn/diag.h"

namespace vorn {

std::optional<std::string> payload_session(const std::string& payload) {
  if (payload.find_first_not_of(" \t\r\n") == std::string::npos) {
    say("empty hook payload on standard input");
    return std::nullopt;
  }
  // With exceptions off, malformed text yields a discarded value, which the object check below
  // turns away.
  auto json = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) {
    say("hook payload is not a JSON object");
    return std::nullopt;
  }
  auto session = json.find("session_id");
  // The order matters: get on a value that is not a string would throw.
  if (session == json.end() || !session->is_string() || session->get<std::string>().empty()) {
    say("hook payload has no session_id");
    return std::nullopt;
  }
  return session->get<std::string>();
}

std::optional<std::string> read_payload_session() {
  auto payload = platform::read_stdin();
  if (!payload) {
    say("cannot read the hook payload", payload.error());
    return std::nullopt;
  }
  return payload_session(payload.value());
}

}  // namespace vorn
