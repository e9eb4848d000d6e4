// Finding a terminal's compiled entry in the terminfo directories named by
// TERMINFO, TERMINFO_DIRS or the usual places.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/core/env.h"
#include "runner/term/terminfo_entry.h"

namespace runner::terminfo {

using EnvLookup = runner::EnvFn;

// The directories to search, in order (existing or not).
std::vector<std::string> search_dirs(const EnvLookup& env);

// The first existing file for `name` in the first directory that has one:
// <dir>/<first char>/<name>, then <dir>/<hex of first char>/<name>. An empty
// name finds nothing.
std::optional<std::string> find_file(std::string_view name, const EnvLookup& env);

// Finds, reads and parses the entry for `name`; not_found when there is no
// file, the read or parse error otherwise.
platform::Result<Entry> load(std::string_view name, const EnvLookup& env);

}  // namespace runner::terminfo
