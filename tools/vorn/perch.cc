/*
 * Resolves a session id to the perch that holds it by scanning the directory under the data root.
 * Each entry's info.json is read in turn, and the first one that records the session and carries a
 * valid agent id wins. When the scan finds nothing, the reason is reported through say and the
 * caller gets nullopt.
 */
#include "tools/vorn/perch.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "tools/vorn/data_dir.h"
#include "tools/vorn/diag.h"
#include "tools/vorn/ids.h"

namespace vorn {
namespace {

// The session id an info.json records, and its agent id; nullopt for a file
// that is not a JSON object holding both as strings.
std::optional<std::pair<std::string, std::string>> read_info(const std::string& path) {
  auto text = platform::read_file(path);
  if (!text) return std::nullopt;
  // With exceptions off, bad JSON yields a discarded value, which the is_object test then turns
  // away.
  auto info = nlohmann::json::parse(text.value(), nullptr, /*allow_exceptions=*/false);
  if (!info.is_object()) return std::nullopt;
  auto session = info.find("session_id");
  auto agent = info.find("vorn_id");
  if (session == info.end() || agent == info.end() || !session->is_string() ||
      !agent->is_string()) {
    return std::nullopt;
  }
  return std::pair{session->get<std::string>(), agent->get<std::string>()};
}

}  // namespace

std::optional<Perch> find_perch(const std::string& data, const std::string& session) {
  const std::string vornery = vornery_dir(data);
  auto names = platform::list_dir(vornery);
  if (!names) {
    say("cannot list the perches", names.error());
    return std::nullopt;
  }
  // Sorting makes the winner predictable when several perches record the same session.
  std::sort(names.value().begin(), names.value().end());
  for (const auto& name : names.value()) {
    const std::string dir = platform::join_path(vornery, name);
    auto info = read_info(platform::join_path(dir, "info.json"));
    if (!info || info->first != session) continue;
    // The search goes on after a bad id, so if perches a and b both hold the session and a's id is
    // invalid, b is returned.
    if (!valid_id(info->second)) {
      say("perch " + vorn::quoted(name) + " names an unusable agent id " +
          vorn::quoted(info->second));
      continue;
    }
    return Perch{info->second, dir};
  }
  say("no perch holds session " + vorn::quoted(session));
  return std::nullopt;
}

}  // namespace vorn
