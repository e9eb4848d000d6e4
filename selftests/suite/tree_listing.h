// One text for what a directory holds, so that a test can tell whether
// anything in it changed: each entry below it, in byte order of its path
// relative to it, with its kind, and for a file its size and a hash of its
// bytes. Links are shown, never followed. The entry "left" at the top, where
// a writer keeps such a text, is not part of it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace suite_test {

inline std::string describe_tree(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = fs::relative(it->path(), dir, ec).generic_string();
    if (name == "left") continue;
    std::string line = name;
    if (it->is_symlink(ec)) {
      line += " -> " + fs::read_symlink(it->path(), ec).generic_string();
    } else if (it->is_directory(ec)) {
      line += "/";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      line += " " + std::to_string(bytes.size()) + " " +
              std::to_string(std::hash<std::string>{}(bytes));
    }
    lines.push_back(line + "\n");
  }
  if (ec) lines.push_back("cannot list: " + ec.message() + "\n");
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

}  // namespace suite_test
