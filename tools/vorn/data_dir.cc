/*
 * Derives the data directory from the environment, taking the first variable that has text.
 * QEV_HOME is used as it stands, while the other two get .qev appended. The directory is neither
 * created nor checked here, so it may not exist.
 */
#include "tools/vorn/data_dir.h"

#include "platform/platform.h"
#include "tools/vorn/diag.h"

namespace vorn {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
  auto value = platform::get_env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> data_dir() {
  if (auto qev = non_empty_env("QEV_HOME")) return qev;
  if (auto home = non_empty_env("HOME")) return platform::join_path(*home, ".qev");
  if (auto profile = non_empty_env("USERPROFILE")) return platform::join_path(*profile, ".qev");
  say("no data directory: QEV_HOME, HOME and USERPROFILE are all unset");
  return std::nullopt;
}

std::string vornery_dir(const std::string& data) { return platform::join_path(data, "vornery"); }

}  // namespace vorn
