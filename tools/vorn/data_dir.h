// Where the tool keeps its perches.
#pragma once

#include <optional>
#include <string>

namespace vorn {

// QEV_HOME when set and not empty; otherwise ".qev" in HOME, or in
// USERPROFILE when HOME is unset or empty. nullopt, with a line on standard
// error, when none is usable.
std::optional<std::string> data_dir();

// The directory that holds one perch per agent and the session cache.
std::string vornery_dir(const std::string& data);

}  // namespace vorn
