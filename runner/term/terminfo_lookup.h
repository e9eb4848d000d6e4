// Finding a terminal's compiled entry in the terminfo directories named by
// TERMINFO, TERMINFO_DIRS or the usual places.
#pragma once

#include <cstddef>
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

// No compiled entry is larger (in either number format); a larger file is
// not an entry and is never read whole.
inline constexpr std::size_t max_entry_size = 128 * 1024;

// The first existing file for `name` in the first directory that has one:
// <dir>/<first char>/<name>, then <dir>/<hex of first char>/<name>. A name
// that is empty, "." or "..", or holds a path separator ('/' or '\\') finds
// nothing, so the name never leads outside the directories. `name` is UTF-8
// as settings are (an invalid start is looked up as its bytes and as fffd).
std::optional<std::string> find_file(std::string_view name, const EnvLookup& env);

// Finds, reads and parses the entry for `name`; not_found when there is no
// file, the read or parse error otherwise. Only a regular file of at most
// max_entry_size bytes is read; anything else found is an invalid_data error.
platform::Result<Entry> load(std::string_view name, const EnvLookup& env);

}  // namespace runner::terminfo
