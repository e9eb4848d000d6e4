/*
 * Turns a terminal name into a parsed terminfo entry. load asks find_file for a path, which tries
 * two subdirectories in each directory from search_dirs, and then reads and parses that file. The
 * first file found settles the search: if it cannot be read or parsed, load returns the error and
 * tries no later directory.
 */
#include "runner/term/terminfo_lookup.h"

#include <cstdio>

#include "runner/core/utf8.h"

namespace runner::terminfo {
namespace {

constexpr const char* default_dir = "/usr/share/terminfo";

// The first UTF-8 character of `name` and its code point in lower-case hex.
std::pair<std::string, std::string> first_char(std::string_view name) {
  // "xterm" gives "x" and "78", the two subdirectory names under which entries are stored.
  const Utf8Char ch = next_utf8_char(name);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(ch.code_point));
  return {std::string(name.substr(0, ch.size)), hex};
}

}  // namespace

std::vector<std::string> search_dirs(const EnvLookup& env) {
  std::vector<std::string> dirs;
  if (auto dir = env("TERMINFO")) dirs.push_back(*dir);
  // When this variable is set, its list replaces the home and system directories below; TERMINFO
  // still comes first.
  if (auto list = env("TERMINFO_DIRS")) {
    std::string_view rest = *list;
    for (;;) {
      std::size_t colon = rest.find(':');
      std::string_view item = rest.substr(0, colon);
      // An empty item stands for the default directory: "/a::/b" gives /a, /usr/share/terminfo,
      // /b. A variable set to nothing gives the default alone.
      dirs.emplace_back(item.empty() ? std::string_view(default_dir) : item);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return dirs;
  }
  auto home = env("HOME");
  // USERPROFILE is a fallback only; a HOME that is set wins.
  if (!home) home = env("USERPROFILE");
  if (home) dirs.push_back(platform::join_path(*home, ".terminfo"));
  for (const char* dir :
       {"/etc/terminfo", "/lib/terminfo", default_dir, "/boot/system/data/terminfo"})
    dirs.emplace_back(dir);
  return dirs;
}

std::optional<std::string> find_file(std::string_view name, const EnvLookup& env) {
  // Checked before first_char, which therefore gets at least one byte to decode.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\") != std::string_view::npos)
    return std::nullopt;
  auto [ch, hex] = first_char(name);
  for (const std::string& dir : search_dirs(env)) {
    // Both forms are tried before the next directory, so directory order outweighs the form of the
    // subdirectory.
    for (const std::string& sub : {ch, hex}) {
      std::string path = platform::join_path(platform::join_path(dir, sub), name);
      // One that cannot be looked at is passed over like a missing one: this
      // is a search, and a later directory may hold an entry that can be read.
      const platform::Result<bool> there = platform::exists(path);
      if (there.ok() && there.value()) return path;
    }
  }
  return std::nullopt;
}

platform::Result<Entry> load(std::string_view name, const EnvLookup& env) {
  auto path = find_file(name, env);
  if (!path)
    return platform::Error{platform::ErrorKind::not_found, "find terminfo entry", std::string(name),
                           0, "no entry in the terminfo directories"};
  auto bytes = platform::read_regular_file(*path, max_entry_size);
  if (!bytes) return bytes.error();
  auto entry = parse(bytes.value());
  if (!entry) {
    // Errors from parse carry no path, as it sees only bytes, so the file's path is filled in
    // here.
    platform::Error e = entry.error();
    e.path = *path;
    return e;
  }
  return entry;
}

}  // namespace runner::terminfo
