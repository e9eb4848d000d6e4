/*
 * Updates one entry of a shared JSON file by reading it whole, changing it in memory and swapping
 * in a new copy.
 */
#include "tools/vorn/session_cache.h"

#include <nlohmann/json.hpp>

#include "tools/vorn/files.h"

namespace vorn {

platform::Status record_session(const std::string& vornery, const std::string& session,
                                const std::string& agent) {
  const std::string path = platform::join_path(vornery, ".session-cache");
  nlohmann::ordered_json cache = nlohmann::ordered_json::object();
  if (auto text = platform::read_file(path)) {
    auto old = nlohmann::ordered_json::parse(text.value(), nullptr, /*allow_exceptions=*/false);
    if (old.is_object()) cache = std::move(old);
  }
  // Overwrites the agent of a session already present.
  cache[session] = agent;
  // Without the replace handler, dump would throw on a string that is not valid UTF-8.
  const std::string bytes =
      cache.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

  // The process id keeps two processes from writing the same temporary file.
  const std::string temp = path + "." + std::to_string(platform::process_id()) + ".tmp";
  if (auto written = platform::write_file(temp, bytes); !written) {
    (void)remove_file(temp);
    return written;
  }
  if (auto renamed = replace_file(temp, path); !renamed) {
    (void)remove_file(temp);
    return renamed;
  }
  return platform::Status::success();
}

}  // namespace vorn
