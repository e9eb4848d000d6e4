// Finding the agent perch that a hook run concerns.
#pragma once

#include <optional>
#include <string>

namespace vorn {

inline constexpr const char* idle_ready_marker = ".idle-ready";
inline constexpr const char* has_messages_marker = ".has-messages";
inline constexpr const char* spool_file = "spool.db";

struct Perch {
  std::string agent;  // vorn_id from info.json, checked with valid_id
  std::string dir;    // absolute or data-relative path of the perch
};

// The perch whose info.json records `session`, looking at the perches in
// name order. Perches whose info.json is missing or malformed are passed over.
std::optional<Perch> find_perch(const std::string& data, const std::string& session);

}  // namespace vorn
